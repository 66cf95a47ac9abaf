// zemclient [PROGID], the Windows program.
//
// Creates an object of the automation class PROGID ("ZemServer.Application" when none is
// given) as a local server through COM (CLSIDFromProgID, CoCreateInstance), which starts a
// server instance for it when needed, and prints one line: the ProgID and its class
// identifier. It then holds the object until its standard input ends or it receives
// Ctrl+C, Ctrl+Break or a console close, releases it and exits with status 0. Failures
// are told on standard error with status 1: the class is unknown, the object cannot be
// created, or the server ends while the object is held; 2 for a wrong command line.
// --help and --version print on standard output and exit with status 0.

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
// After the platform header, which it needs.
#include <ole2.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <thread>

#include "res/version.h"

namespace {

constexpr char kDefaultProgId[] = "ZemServer.Application";

constexpr char kUsage[] =
    "Usage: zemclient [options] [PROGID]\n"
    "Creates an object of an automation class through COM (starting a server for it), prints\n"
    "the class's ProgID and identifier, and holds the object until standard input ends or\n"
    "Ctrl+C comes; then releases it.\n"
    "\n"
    "Options:\n"
    "  -h, --help     Displays help on commandline options.\n"
    "  -v, --version  Displays version information.\n"
    "\n"
    "Arguments:\n"
    "  PROGID         the class, \"Namespace.Name\" (default ZemServer.Application)\n";

// Set when the object is to be let go: input ended, or a console event came.
HANDLE g_letGo = nullptr;

BOOL WINAPI OnConsoleEvent(DWORD /*event*/) {
    ::SetEvent(g_letGo);
    return TRUE;
}

void Fail(const std::string& text) {
    std::fprintf(stderr, "zemclient: %s\n", text.c_str());
}

// The system's text for a failure code, with the code in hex.
std::string Describe(HRESULT hr) {
    char* text = nullptr;
    const DWORD length =
        ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, static_cast<DWORD>(hr), 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message(text != nullptr ? text : "", length);
    ::LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
        message.pop_back();
    }
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
    return message.empty() ? code : std::string(code) + ": " + message;
}

std::wstring Widen(const std::string& text) {
    const int length = ::MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    std::wstring wide(length > 0 ? static_cast<std::size_t>(length) : 1, L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, wide.data(), length);
    wide.resize(wide.size() - 1);
    return wide;
}

std::string ClassIdText(REFCLSID clsid) {
    wchar_t text[40] = {};
    ::StringFromGUID2(clsid, text, 40);
    std::string narrow;
    for (const wchar_t* c = text; *c != 0; ++c) {
        narrow += static_cast<char>(*c);
    }
    return narrow;
}

// Whether the server that holds the object has gone: a call to it cannot be delivered.
bool ServerGone(IDispatch* object) {
    UINT count = 0;
    const HRESULT hr = object->GetTypeInfoCount(&count);
    return hr == RPC_E_DISCONNECTED || hr == CO_E_OBJNOTCONNECTED || hr == RPC_E_SERVER_DIED ||
           hr == RPC_E_SERVER_DIED_DNE || hr == HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE) ||
           hr == HRESULT_FROM_WIN32(RPC_S_CALL_FAILED);
}

// Lets the object go once standard input ends. The thread is left blocked in its read
// when the object goes for another reason: the process ends with it.
void WatchInput() {
    std::thread([] {
        const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
        char buffer[4096];
        DWORD read = 0;
        while (input != nullptr && input != INVALID_HANDLE_VALUE &&
               ::ReadFile(input, buffer, sizeof buffer, &read, nullptr) && read != 0) {
        }
        ::SetEvent(g_letGo);
    }).detach();
}

int HoldObject(const std::string& progId) {
    CLSID clsid{};
    HRESULT hr = ::CLSIDFromProgID(Widen(progId).c_str(), &clsid);
    if (FAILED(hr)) {
        Fail("cannot create " + progId + ": " + Describe(hr));
        return 1;
    }
    IDispatch* object = nullptr;
    hr = ::CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch, reinterpret_cast<void**>(&object));
    if (FAILED(hr)) {
        Fail("cannot create " + progId + ": " + Describe(hr));
        return 1;
    }
    std::printf("%s %s\n", progId.c_str(), ClassIdText(clsid).c_str());
    std::fflush(stdout);

    WatchInput();
    // The server's end shows only when a call to it fails: asked twice a second.
    bool gone = false;
    while (::WaitForSingleObject(g_letGo, 500) == WAIT_TIMEOUT) {
        if (ServerGone(object)) {
            gone = true;
            break;
        }
    }
    object->Release();
    if (gone) {
        Fail("the server of " + progId + " has ended; the object is gone");
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string progId;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h" || arg == "-?") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--version" || arg == "-v") {
            const std::string_view version = ZemServerVersion();
            std::printf("zemclient %.*s\n", static_cast<int>(version.size()), version.data());
            return 0;
        }
        if (arg.size() > 1 && arg.front() == '-') {
            Fail("Unknown option '" + std::string(arg.substr(arg.find_first_not_of('-'))) + "'.");
            std::fputs(kUsage, stderr);
            return 2;
        }
        if (!progId.empty()) {
            Fail("one PROGID at most");
            std::fputs(kUsage, stderr);
            return 2;
        }
        progId = arg;
    }
    if (progId.empty()) {
        progId = kDefaultProgId;
    }

    g_letGo = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (g_letGo == nullptr) {
        Fail("cannot wait for the end of input");
        return 1;
    }
    // Refused only without a console, where no Ctrl+C can come.
    ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
    // A multi-threaded apartment: the client serves no calls, so it needs no message loop.
    if (FAILED(::CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {
        Fail("cannot initialise COM");
        return 1;
    }
    const int status = HoldObject(progId);
    ::CoUninitialize();
    return status;
}
