#include "res/connectionsdialog.h"

#include "framework/core/messagebox.h"
#include "res/resource.h"

namespace {

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

}  // namespace

// Owned by the "Server" window, so it has no taskbar entry of its own. The list comes first
// and takes the focus; Tab goes on to the buttons.
const DialogTemplate kConnectionsDialogTemplate{
    20,
    20,
    268,
    160,
    "Connections",
    8,
    "MS Shell Dlg",
    DS_MODALFRAME | DS_SETFONT | DS_FIXEDSYS | WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU,
    0,
    {
        {IDC_CONNECTION_LIST, DialogControlKind::ListView, "", 4, 4, 260, 132, kChild | WS_TABSTOP, WS_EX_STATICEDGE, 0,
         "Open connections"},
        {IDC_DROP, DialogControlKind::PushButton, "&Drop", 160, 142, 50, 14, kChild | WS_TABSTOP},
        {IDCANCEL, DialogControlKind::PushButton, "Close", 214, 142, 50, 14, kChild | WS_TABSTOP},
    },
};
