#pragma once
// Dialog templates as data: what a dialog resource holds, in dialog units.
//
// A dialog unit is a quarter of the dialog font's average character width horizontally
// and an eighth of its height vertically, so a layout keeps its proportions with any
// font. The template's size is the size of the dialog's client area.

#include <vector>

#include "framework/core/types.h"

// Window styles. On Windows they are the platform's own (framework/core/platformapi.h), so a
// template holds the values a Win32 dialog template does; elsewhere the values are this
// layer's own and only their meaning matters.
#ifndef ZEM_PLATFORM_API
inline constexpr DWORD WS_CHILD = 1u << 0;
inline constexpr DWORD WS_VISIBLE = 1u << 1;
inline constexpr DWORD WS_TABSTOP = 1u << 2;
inline constexpr DWORD WS_GROUP = 1u << 3;
inline constexpr DWORD WS_POPUP = 1u << 4;
inline constexpr DWORD WS_CAPTION = 1u << 5;
inline constexpr DWORD WS_SYSMENU = 1u << 6;
inline constexpr DWORD WS_MINIMIZEBOX = 1u << 7;
inline constexpr DWORD WS_MAXIMIZEBOX = 1u << 8;
inline constexpr DWORD WS_THICKFRAME = 1u << 9;
inline constexpr DWORD DS_MODALFRAME = 1u << 10;
inline constexpr DWORD DS_SETFONT = 1u << 11;
inline constexpr DWORD DS_FIXEDSYS = 1u << 12;
// Edit controls.
inline constexpr DWORD ES_READONLY = 1u << 16;
inline constexpr DWORD ES_AUTOHSCROLL = 1u << 17;
inline constexpr DWORD ES_RIGHT = 1u << 18;
// Static controls.
inline constexpr DWORD SS_LEFT = 1u << 20;
inline constexpr DWORD SS_BITMAP = 1u << 21;

// Extended styles.
inline constexpr DWORD WS_EX_STATICEDGE = 1u << 0;
// A taskbar entry of the window's own.
inline constexpr DWORD WS_EX_APPWINDOW = 1u << 1;
#endif

// The id of a control that is never addressed.
inline constexpr int IDC_STATIC = -1;

// A ListView is always a report view (CListCtrl, framework/ui/listctrl.h).
enum class DialogControlKind { PushButton, Edit, Static, ListView };

struct DialogControlTemplate {
    int nID;
    DialogControlKind kind;
    // The control's text; for an SS_BITMAP static, nImageID names its bitmap instead. An "&"
    // makes the letter after it the control's access key, which Alt and the letter press
    // (a button is clicked, a label gives the focus to the control it labels) and which is
    // shown underlined; "&&" is a plain "&".
    const char* text;
    int x, y, cx, cy;
    DWORD style;
    DWORD exStyle = 0;
    // Bitmap resource shown by an SS_BITMAP static from the start; 0 for none.
    UINT nImageID = 0;
    // What assistive technologies call a control whose text does not say what it is (a
    // picture, a field); nullptr for none.
    const char* accessibleName = nullptr;
    // For a text static: the id of the control it labels, which then takes its name from
    // the label for assistive technologies (and the focus on the label's mnemonic); 0 for
    // none.
    int nLabelFor = 0;
};

struct DialogTemplate {
    int x, y, cx, cy;
    const char* caption;
    int pointSize;
    // "MS Shell Dlg" stands for the desktop's own dialog font.
    const char* fontName;
    DWORD style;
    DWORD exStyle;
    // In tab order.
    std::vector<DialogControlTemplate> controls;
};
