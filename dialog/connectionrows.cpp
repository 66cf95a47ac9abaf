#include "dialog/connectionrows.h"

#include <ctime>

#include "framework/core/localclock.h"

namespace {

using std::chrono::duration_cast;
using std::chrono::milliseconds;
using std::chrono::seconds;

std::string Padded(unsigned long long n) {
    CString text;
    text.Format("%020llu", n);
    return text.GetString();
}

CString ConnectedText(std::chrono::system_clock::time_point at, std::chrono::system_clock::time_point now) {
    std::tm tmAt{};
    std::tm tmNow{};
    if (!zem::LocalTimeOf(std::chrono::system_clock::to_time_t(at), tmAt) ||
        !zem::LocalTimeOf(std::chrono::system_clock::to_time_t(now), tmNow)) {
        return "";
    }
    const bool today = tmAt.tm_year == tmNow.tm_year && tmAt.tm_mon == tmNow.tm_mon && tmAt.tm_mday == tmNow.tm_mday;
    return CString(zem::FormatTime(today ? "%H:%M:%S" : "%Y-%m-%d %H:%M:%S", tmAt, 32).value_or("").c_str());
}

CString AgoText(long long nSeconds) {
    CString text;
    if (nSeconds < 1) {
        text = "now";
    } else if (nSeconds < 60) {
        text.Format("%lld s ago", nSeconds);
    } else if (nSeconds < 3600) {
        text.Format("%lld min %lld s ago", nSeconds / 60, nSeconds % 60);
    } else {
        text.Format("%lld h %lld min ago", nSeconds / 3600, nSeconds / 60 % 60);
    }
    return text;
}

}  // namespace

ListRow ConnectionListRow(const ConnectionRow& connection, std::chrono::system_clock::time_point now,
                          std::chrono::steady_clock::time_point steadyNow) {
    ListRow row;
    row.nKey = connection.nId;
    CString strPort;
    strPort.Format("%05u", connection.nPeerPort);
    row.cells.push_back(
        {connection.strPeer, std::string(connection.strPeerAddress.GetString()) + "\x01" + strPort.GetString()});
    const auto connectedMs = duration_cast<milliseconds>(connection.connectedAt.time_since_epoch()).count();
    row.cells.push_back({ConnectedText(connection.connectedAt, now),
                         Padded(static_cast<unsigned long long>(connectedMs > 0 ? connectedMs : 0))});
    CString strBytes;
    strBytes.Format("%llu", static_cast<unsigned long long>(connection.nBytesReceived));
    row.cells.push_back({strBytes, Padded(connection.nBytesReceived)});
    if (connection.lastReceive) {
        const auto age = steadyNow - *connection.lastReceive;
        const long long nSeconds = duration_cast<seconds>(age).count();
        const long long nMs = duration_cast<milliseconds>(age).count();
        row.cells.push_back({AgoText(nSeconds), Padded(static_cast<unsigned long long>(nMs > 0 ? nMs : 0))});
    } else {
        // Sorted after every connection that has sent something.
        row.cells.push_back({"never", "~"});
    }
    return row;
}
