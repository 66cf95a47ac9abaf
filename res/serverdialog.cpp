#include "res/serverdialog.h"

#include "res/resource.h"

namespace {

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

}  // namespace

// The status text's field, and with it the dialog, are wider than the original's (58 and
// 136 units): "Server is running" and "Port:" need that much room in the dialog's own font
// at every scale from 96 to 192 dots per inch.
//
// An "&" marks the access key of the letter after it (Alt and the letter), which the
// window underlines; assistive technologies read the text without it. The port label's
// key gives the focus to the field it labels.
const DialogTemplate kServerDialogTemplate{
    0,
    0,
    148,
    58,
    "Server",
    8,
    "MS Shell Dlg",
    DS_MODALFRAME | DS_SETFONT | DS_FIXEDSYS | WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
    WS_EX_APPWINDOW,
    {
        {IDC_START_SERVER, DialogControlKind::PushButton, "&Start Server", 0, 2, 49, 14, kChild | WS_TABSTOP},
        {IDC_STOP_SERVER, DialogControlKind::PushButton, "S&top Server", 98, 2, 49, 14, kChild | WS_TABSTOP},
        {IDC_STATUS_TEXT, DialogControlKind::Edit, "", 0, 19, 68, 12,
         kChild | ES_READONLY | ES_AUTOHSCROLL | WS_TABSTOP, WS_EX_STATICEDGE, 0, "Server status"},
        {IDC_STATUS_BITMAP, DialogControlKind::Static, "", 57, 2, 15, 13, kChild | SS_BITMAP},
        {IDC_PORT, DialogControlKind::Edit, "", 89, 19, 26, 12, kChild | ES_RIGHT | ES_AUTOHSCROLL | WS_TABSTOP,
         WS_EX_STATICEDGE, 0, "Port"},
        {IDC_STATIC, DialogControlKind::Static, "&Port:", 69, 20, 19, 8, kChild | SS_LEFT | WS_GROUP, 0, 0, nullptr,
         IDC_PORT},
        {IDC_SAVE, DialogControlKind::PushButton, "S&ave", 118, 19, 29, 13, kChild | WS_TABSTOP},
        {IDC_STATIC, DialogControlKind::Static, "", 0, 33, 148, 25, kChild | SS_BITMAP, 0, IDB_BANNER, "ZemServer"},
    },
};
