// The command-line parser on any argument list: the switches and the first plain argument
// decide the outcome, the last registering or unregistering switch winning, and the last
// "--port" naming the port with the argument after it or after its "=".

#include <strings.h>

#include <algorithm>
#include <vector>

#include "framework/ole/commandline.h"
#include "framework/ole/oleinit.h"
#include "framework/ui/winapp.h"
#include "tests/fuzz/fuzzcheck.h"

using zemtest::FuzzCheck;

namespace {

// Builds an argument list from the fuzz input, works out the expected outcome with a small model
// of its own, then runs ParseCommandLine on the same list and stops at the first difference. The
// model walks the list once, and awaitingPort carries a bare "--port" over to the next argument.
// PortOf judges the port text of both spellings, while IsSwitch matches the other switches after
// either lead character and in any case.
bool IsSwitch(const std::string& arg, const char* name) {
    return (arg[0] == '/' || arg[0] == '-') && ::strcasecmp(arg.c_str() + 1, name) == 0;
}

// N when text is decimal digits alone making 0 to 65535, else -1.
int PortOf(const std::string& text) {
    if (text.empty()) {
        return -1;
    }
    long value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return -1;
        }
        // Clamping keeps value from overflowing on long digit strings and still marks them as too
        // large: 70000 goes 7, 70, 700, 7000, 65536 and gives -1. Further digits cannot bring it
        // back into range.
        value = std::min(value * 10 + (c - '0'), 65536L);
    }
    return value <= 65535 ? static_cast<int>(value) : -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    std::vector<std::string> args{"zemserver"};
    while (input.remaining_bytes() > 0 && args.size() < 32) {
        args.push_back(input.ConsumeRandomLengthString(24));
        // An argument is a C string: it ends at its first zero byte.
        args.back() = args.back().substr(0, args.back().find('\0'));
    }
    std::vector<char*> argv;
    // The pointers lead into the strings of args, so args must not change from here on.
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    bool embedded = false;
    bool automated = false;
    int shell = CCommandLineInfo::FileNew;
    std::string fileName;
    bool portGiven = false;
    bool awaitingPort = false;
    int port = -1;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool flag = !arg.empty() && (arg[0] == '/' || arg[0] == '-');
        if (awaitingPort) {
            awaitingPort = false;
            // An argument that looks like a switch is not used up as the port: "--port /Embedding"
            // leaves port at -1 and still sets embedded. An empty argument is used up and gives
            // -1.
            if (!flag) {
                port = PortOf(arg);
                continue;
            }
        }
        if (!flag) {
            // An empty argument leaves fileName empty, so a later plain argument can still supply
            // it.
            if (fileName.empty()) {
                fileName = arg;
            }
            continue;
        }
        const std::string param = arg.substr(1);
        // Only one lead character was cut off, so "--port" and "/-port" both arrive here as
        // "-port". Unlike IsSwitch, this comparison heeds case.
        if (param == "-port" || param.rfind("-port=", 0) == 0) {
            portGiven = true;
            port = param == "-port" ? -1 : PortOf(param.substr(6));
            awaitingPort = param == "-port" && i + 1 < args.size();
            continue;
        }
        embedded = embedded || IsSwitch(arg, "Embedding");
        automated = automated || IsSwitch(arg, "Automation");
        if (IsSwitch(arg, "Register") || IsSwitch(arg, "Regserver")) {
            shell = CCommandLineInfo::AppRegister;
        } else if (IsSwitch(arg, "Unregister") || IsSwitch(arg, "Unregserver")) {
            shell = CCommandLineInfo::AppUnregister;
        }
    }

    CWinApp app;
    app.m_argc = static_cast<int>(args.size());
    app.m_argv = argv.data();
    // Set before parsing, so that the check below shows whether the parser cleared the flag and
    // not what an earlier input left behind.
    AfxOleSetUserCtrl(TRUE);
    CCommandLineInfo info;
    app.ParseCommandLine(info);
    FuzzCheck((info.m_bRunEmbedded != FALSE) == embedded, "Embedding");
    FuzzCheck((info.m_bRunAutomated != FALSE) == automated, "Automation");
    FuzzCheck((AfxOleGetUserCtrl() != FALSE) == !(embedded || automated), "the user-control flag");
    FuzzCheck(info.m_nShellCommand == shell, "the shell command");
    FuzzCheck(info.m_strFileName.str() == fileName, "the file name");
    FuzzCheck((info.m_bPortGiven != FALSE) == portGiven, "whether a port was given");
    FuzzCheck(info.m_nPort == port, "the port");
    return 0;
}
