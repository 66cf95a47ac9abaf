#include "app/usage.h"

#include <string_view>

#include "app/usagetext.h"
#include "framework/core/diagnosticlog.h"
#include "framework/ole/commandline.h"
#include "res/version.h"
#include "server/portsetting.h"

namespace {

constexpr char kUsageSwitches[] =
    "A file name is ignored.\n"
    "\n"
    "These must be written exactly so:\n"
    "  --port N, --port=N        listen on port N (0 to 65535; 0 lets the system pick)\n"
    "                            in this run instead of the stored port; nothing is\n"
    "                            stored, and a Save in the window ends it\n"
    "  --help, -h                print this text and start nothing\n"
    "  --version                 print the version and start nothing\n"
    "Any other switch is ignored, with a line on standard error that says so.\n"
    "\n"
    "ZEMSERVER_LOG=connections writes a line on standard error when a connection opens\n"
    "and one when it ends (bytes, duration and who ended it), each with the local time.\n";

int PrintUsage(std::FILE* out) {
    int written = std::fprintf(out, kUsageIntro, kLowestSavedPort, kHighestSavedPort, kDefaultPort);
    for (const char* part : {kUsageSwitches, kUsageOutro}) {
        if (written < 0) {
            break;
        }
        written = std::fputs(part, out);
    }
    return written;
}

}  // namespace

std::optional<int> AnswerHelpOrVersion(int argc, const char* const* argv, std::FILE* out) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        int written = -1;
        if (arg == "--help" || arg == "-h") {
            written = PrintUsage(out);
        } else if (arg == "--version") {
            const std::string_view version = ZemServerVersion();
            written = std::fprintf(out, "zemserver %.*s\n", static_cast<int>(version.size()), version.data());
        } else {
            continue;
        }
        return written >= 0 && std::fflush(out) == 0 ? 0 : 1;
    }
    return std::nullopt;
}

CCommandLineInfo ReadCommandLine(int argc, const char* const* argv) {
    CCommandLineInfo cmdInfo;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        const BOOL bFlag = arg[0] == '/' || arg[0] == '-' ? TRUE : FALSE;
        cmdInfo.ParseParam(bFlag ? arg + 1 : arg, bFlag, i + 1 == argc ? TRUE : FALSE);
    }
    return cmdInfo;
}

std::optional<int> RefuseBadPort(int argc, const char* const* argv, std::FILE* err) {
    if (!ReadCommandLine(argc, argv).HasBadPort()) {
        return std::nullopt;
    }
    std::fputs("zemserver: --port needs a port from 0 to 65535, as in --port 9200 or --port=9200\n\n", err);
    PrintUsage(err);
    std::fflush(err);
    return 2;
}

std::vector<std::string> IgnoredSwitches(int argc, const char* const* argv) {
    std::vector<std::string> ignored;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (arg[0] != '/' && arg[0] != '-') {
            continue;
        }
        // Asked of the start-up's own parser, alone: a switch it knows changes one of the
        // fields from what a fresh command line holds.
        CCommandLineInfo probe;
        probe.ParseParam(arg + 1, TRUE, i + 1 == argc ? TRUE : FALSE);
        if (!probe.m_bRunEmbedded && !probe.m_bRunAutomated && probe.m_nShellCommand == CCommandLineInfo::FileNew &&
            !probe.m_bPortGiven) {
            ignored.emplace_back(arg);
        }
    }
    return ignored;
}

void WarnAboutIgnoredSwitches(int argc, const char* const* argv) {
    const std::vector<std::string> ignored = IgnoredSwitches(argc, argv);
    if (ignored.empty()) {
        return;
    }
    std::string line = ignored.size() == 1 ? "ignoring unknown switch " : "ignoring unknown switches ";
    for (std::size_t i = 0; i < ignored.size(); ++i) {
        // For "-x" and "/y" the line becomes "ignoring unknown switches -x, /y", before the hint
        // is added.
        line += (i == 0 ? "" : ", ") + ignored[i];
    }
    line += " (zemserver --help lists the switches)";
    zem::LogLine(CString(line));
}
