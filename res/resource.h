#pragma once
// Resource ids of ZemServer.

#include "framework/core/types.h"

inline constexpr UINT IDP_OLE_INIT_FAILED = 100;
inline constexpr UINT IDD_SERVER_DIALOG = 102;
inline constexpr UINT IDP_SOCKETS_INIT_FAILED = 103;
inline constexpr UINT IDD_CONNECTIONS = 104;
inline constexpr UINT IDB_RUNNING = 130;
inline constexpr UINT IDB_STOPPED = 131;
inline constexpr UINT IDR_MAINFRAME = 132;
inline constexpr UINT IDB_BANNER = 133;

inline constexpr int IDC_START_SERVER = 1000;
inline constexpr int IDC_STOP_SERVER = 1001;
inline constexpr int IDC_STATUS_TEXT = 1002;
inline constexpr int IDC_STATUS_BITMAP = 1003;
inline constexpr int IDC_PORT = 1004;
inline constexpr int IDC_SAVE = 1005;
inline constexpr int IDC_CONNECTION_LIST = 1006;
inline constexpr int IDC_DROP = 1007;

// Opens the Connections window (Ctrl+L, the context menu, on Windows the system menu).
inline constexpr UINT ID_VIEW_CONNECTIONS = 0x8010;
