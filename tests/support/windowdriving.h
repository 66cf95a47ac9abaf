#pragma once
// Driving windows from tests as a user would, through the toolkit's own event handling
// (windowdriving_qt.cpp: the widgets' events; windowdriving_win32.cpp: the window messages
// a user's input makes, through the dialog manager as the modal loop hands them to it).
// Main thread only; each call returns after the events it caused have been handled.

#include <cstdint>
#include <string>
#include <vector>

class CWnd;

namespace zemtest {

enum class Key { Enter, Escape, Space, Tab, F1, Delete };

// From now on the toolkit's own helper threads end as soon as they are idle: Qt paints a
// table's larger areas on threads of its pool, which otherwise stay for half a minute; the
// Win32 controls paint on their window's thread and keep none.
void EndIdleToolkitThreads();

// Presses and releases key on the control that has the focus in pWnd's window (on the
// window itself when no control has it).
void PressKey(CWnd* pWnd, Key key);

// Presses and releases key on whatever has the keyboard focus now, whichever window it is
// in (a message box, say).
void PressKeyWhereFocused(Key key);

// Presses Alt and letter as the desktop delivers keys to pWnd's window, so that access
// keys (mnemonics) and shortcuts take them as they would a user's.
void PressAccessKey(CWnd* pWnd, char letter);

// Presses Ctrl and letter as the desktop delivers keys to pWnd's window, so that the
// window's shortcuts take them as they would a user's.
void PressCtrlKey(CWnd* pWnd, char letter);

// Clicks a push button with the mouse's left button; a disabled button ignores it.
void Click(CWnd* pButton);

// How many of a window's pixels the desktop's scale gives one pixel of a layout made for 96
// dots per inch: 1 where the toolkit itself scales whole windows to the screen (Qt's
// device-independent pixels), the screen's dots per inch over 96 on Windows.
double DesktopScale();

// Double-clicks the middle of a control with the mouse's left button.
void DoubleClick(CWnd* pControl);

// Clicks row nRow (from the top, as shown) of a list control; with bExtend as with Ctrl held,
// which adds the row to the selection or takes it out.
void ClickListRow(CWnd* pList, int nRow, bool bExtend = false);

// Clicks the heading of column nColumn of a list control.
void ClickListHeading(CWnd* pList, int nColumn);

// Opens the context menu of pWnd (a right-click on its middle) and chooses the item whose
// text, without its "&", is item (none when nothing matches). Returns the items the menu
// showed, each as its text ("&" marks an access key) and the shortcut after a tab
// ("&Connections...\tCtrl+L"); empty when no menu opened.
std::vector<std::string> ChooseFromContextMenu(CWnd* pWnd, const std::string& item);

// Opens the window menu of pWnd's window (the system menu, Alt+Space) and chooses item as
// ChooseFromContextMenu does; its items, empty when no menu opened. A Qt window's window
// menu is the window manager's, outside the program: none opens there.
std::vector<std::string> ChooseFromWindowMenu(CWnd* pWnd, const std::string& item);

// A picture of a window's client area as it is drawn now.
struct WindowImage {
    int width = 0;
    int height = 0;
    // 0xRRGGBB, row by row from the top.
    std::vector<std::uint32_t> pixels;

    std::uint32_t Pixel(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
    // Writes the picture as a PNG file; false when it cannot be written.
    bool SavePng(const std::string& path) const;
};

// Empty (0 by 0) when pWnd has no window.
WindowImage GrabWindow(CWnd* pWnd);

// What the desktop is told about a top-level window.
struct WindowTraits {
    std::string title;
    // Pixel sizes of the window icon's images, smallest first.
    std::vector<int> iconSizes;
    bool fixedSize = false;
    bool minimizeButton = false;
    bool maximizeButton = false;
    // A normal window, not one that belongs to another: it gets a taskbar entry.
    bool ownTaskbarEntry = false;
};

// Default values when pWnd has no window.
WindowTraits DescribeWindow(CWnd* pWnd);

// The text a control shows, measured as it is laid out: in the control's own font, against
// the room the control gives it (the area inside its frame and margins).
struct ControlText {
    // As shown: an access key's "&" left out.
    std::string text;
    int textWidth = 0;
    int textHeight = 0;
    int roomWidth = 0;
    int roomHeight = 0;

    bool Fits() const { return textWidth <= roomWidth && textHeight <= roomHeight; }
};

// Every control of pWnd's window that shows a text now (push buttons, labels, fields that
// hold a text); empty when pWnd has no window.
std::vector<ControlText> MeasureTexts(CWnd* pWnd);

// A message box that is open now.
struct OpenMessageBox {
    std::string caption;
    std::string text;
    bool exclamationIcon = false;
    bool informationIcon = false;
    std::vector<std::string> buttons;
    // Every blank-separated word of the text fits on a line of the box's text.
    bool wordsFit = false;
};

std::vector<OpenMessageBox> OpenMessageBoxes();

}  // namespace zemtest
