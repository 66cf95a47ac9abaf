// The window as drawn: the layout of the template in dialog units, the status picture's
// colour, and text that actually renders. The pictures are written to the build folder.

#include <string>

#include "res/serverdialog.h"
#include "tests/dialog/serverdialogfixture.h"
#include "tests/support/windowdriving.h"

namespace zemtest {
namespace {

using PictureTest = ServerDialogTest;

CRect ClientRectOf(const CZemServerDlg& dlg, const CWnd& control) {
    CRect rect;
    control.GetWindowRect(&rect);
    dlg.ScreenToClient(&rect);
    return rect;
}

enum class Hue { Green, Red };

// Whether the middle of rect is clearly of that hue.
bool IsOfHue(const zemtest::WindowImage& image, const CRect& rect, Hue hue) {
    const std::uint32_t pixel = image.Pixel(rect.left + rect.Width() / 4, rect.top + rect.Height() * 3 / 4);
    const int r = static_cast<int>((pixel >> 16) & 0xFF);
    const int g = static_cast<int>((pixel >> 8) & 0xFF);
    const int b = static_cast<int>(pixel & 0xFF);
    return hue == Hue::Green ? g > r + 60 && g > b + 60 : r > g + 60 && r > b + 60;
}

// Whether some pixel in rect is much darker than the window's background: text is drawn.
bool HasDarkPixels(const zemtest::WindowImage& image, const CRect& rect) {
    for (int y = rect.top; y < rect.bottom; ++y) {
        for (int x = rect.left; x < rect.right; ++x) {
            const std::uint32_t p = image.Pixel(x, y);
            if (((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) < 3 * 90) {
                return true;
            }
        }
    }
    return false;
}

std::string BuildFile(const char* name) {
    return std::string(ZEM_BUILD_DIR) + "/" + name;
}

TEST_F(PictureTest, TheLayoutFollowsTheTemplateInDialogUnits) {
    CZemServerDlg& dlg = OpenListening();
    CRect client;
    dlg.GetClientRect(&client);
    CRect expected(0, 0, kServerDialogTemplate.cx, kServerDialogTemplate.cy);
    dlg.MapDialogRect(&expected);
    EXPECT_EQ(client, expected);
    // Dialog units scale with the font, which the desktop picks: a sane size either way.
    EXPECT_GT(client.Width(), 150);
    EXPECT_LT(client.Width(), 400);

    for (const DialogControlTemplate& control : kServerDialogTemplate.controls) {
        if (control.nID == IDC_STATIC) {
            continue;
        }
        SCOPED_TRACE(control.nID);
        // Position and size convert one by one, as the original's dialog manager does.
        CRect units(control.x, control.y, control.cx, control.cy);
        dlg.MapDialogRect(&units);
        const CRect actual = ClientRectOf(dlg, Item(control.nID));
        if (control.style & SS_BITMAP) {
            // A bitmap static takes its bitmap's size.
            EXPECT_EQ(actual, CRect(units.left, units.top, units.left + 50, units.top + 23));
        } else {
            EXPECT_EQ(actual, CRect(units.left, units.top, units.left + units.right, units.top + units.bottom));
        }
    }
}

TEST_F(PictureTest, RendersTheRunningAndStoppedWindow) {
    CZemServerDlg& dlg = OpenListening();
    const CRect status = ClientRectOf(dlg, dlg.m_staticStatus);

    const zemtest::WindowImage running = zemtest::GrabWindow(&dlg);
    ASSERT_GT(running.width, 0);
    EXPECT_TRUE(running.SavePng(BuildFile("window-running.png")));
    CRect client;
    dlg.GetClientRect(&client);
    EXPECT_EQ(running.width, client.Width());
    EXPECT_EQ(running.height, client.Height());
    EXPECT_TRUE(IsOfHue(running, status, Hue::Green));
    EXPECT_TRUE(HasDarkPixels(running, ClientRectOf(dlg, dlg.m_btnStop))) << "no text on the button";
    EXPECT_TRUE(HasDarkPixels(running, ClientRectOf(dlg, Item(IDC_STATUS_TEXT)))) << "no status text";

    zemtest::Click(&dlg.m_btnStop);
    const zemtest::WindowImage stopped = zemtest::GrabWindow(&dlg);
    EXPECT_TRUE(stopped.SavePng(BuildFile("window-stopped.png")));
    EXPECT_TRUE(IsOfHue(stopped, status, Hue::Red));
}

}  // namespace
}  // namespace zemtest
