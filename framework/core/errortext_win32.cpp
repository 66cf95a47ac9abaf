#include <cerrno>
#include <system_error>

#include "framework/core/diagnosticlog.h"

namespace zem {

namespace {

// The C runtime describes only the classic error numbers; the socket ones that the socket
// backend leaves in errno (csocket_win32.cpp) come from the POSIX additions, which it calls
// "Unknown error". They are described here as on other systems, so that a log reads the same.
const char* SocketErrorText(int nError) {
    switch (nError) {
    case ECONNRESET:
        return "Connection reset by peer";
    case ECONNABORTED:
        return "Software caused connection abort";
    case ECONNREFUSED:
        return "Connection refused";
    case ENOTCONN:
        return "Transport endpoint is not connected";
    case ETIMEDOUT:
        return "Connection timed out";
    case EADDRINUSE:
        return "Address already in use";
    case EADDRNOTAVAIL:
        return "Cannot assign requested address";
    case EAFNOSUPPORT:
        return "Address family not supported by protocol";
    case EPROTONOSUPPORT:
        return "Protocol not supported";
    case ENOBUFS:
        return "No buffer space available";
    case ENETDOWN:
        return "Network is down";
    case ENETRESET:
        return "Network dropped connection on reset";
    case EHOSTUNREACH:
        return "No route to host";
    case ENETUNREACH:
        return "Network is unreachable";
    default:
        return nullptr;
    }
}

}  // namespace

CString ErrorText(int nError) {
    if (const char* text = SocketErrorText(nError)) {
        return CString(text);
    }
    return CString(std::generic_category().message(nError).c_str());
}

}  // namespace zem
