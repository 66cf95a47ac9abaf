/*
 * Answers the help and version switches and names the switches that the start-up would pass over.
 * main calls AnswerHelpOrVersion first and ends with its result when there is one, so the warning
 * is reached only when no argument asked for help or version. WarnAboutIgnoredSwitches logs a
 * single line built from the list that IgnoredSwitches returns. No state is kept between calls.
 */
#include "app/usage.h"

#include <string_view>

#include "app/usagetext.h"
#include "framework/core/diagnosticlog.h"
#include "framework/ole/commandline.h"
#include "res/version.h"

namespace {

constexpr char kUsageSwitches[] =
    "A file name is ignored.\n"
    "\n"
    "These must be written exactly so, and start nothing:\n"
    "  --help, -h                print this text\n"
    "  --version                 print the version\n"
    "Any other switch is ignored, with a line on standard error that says so.\n";

}  // namespace

std::optional<int> AnswerHelpOrVersion(int argc, const char* const* argv, std::FILE* out) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        int written = -1;
        if (arg == "--help" || arg == "-h") {
            for (const char* part : {kUsageIntro, kUsageSwitches, kUsageOutro}) {
                if ((written = std::fputs(part, out)) < 0) {
                    break;
                }
            }
        } else if (arg == "--version") {
            const std::string_view version = ZemServerVersion();
            written = std::fprintf(out, "zemserver %.*s\n", static_cast<int>(version.size()), version.data());
        } else {
            continue;
        }
        // Output may still sit in the stream's buffer, so a full disk can show only at the flush;
        // a failed write or flush gives 1.
        return written >= 0 && std::fflush(out) == 0 ? 0 : 1;
    }
    return std::nullopt;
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
        // Only one leading character is dropped, so "--foo" is parsed as "-foo". The probe is new
        // for each argument, so an earlier known switch cannot hide a later unknown one.
        probe.ParseParam(arg + 1, TRUE, i + 1 == argc ? TRUE : FALSE);
        if (!probe.m_bRunEmbedded && !probe.m_bRunAutomated && probe.m_nShellCommand == CCommandLineInfo::FileNew) {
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
