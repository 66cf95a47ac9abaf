// The window as drawn: the layout of the template in dialog units, the status picture's
// colour, and text that actually renders. The pictures are written to the build folder.

#include <algorithm>
#include <string>

#include "framework/ui/controls.h"
#include "res/resource.h"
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

int Scaled(int pixels) {
    return static_cast<int>(pixels * zemtest::DesktopScale() + 0.5);
}

BITMAP PictureSize(UINT nID) {
    CBitmap bitmap;
    bitmap.LoadBitmap(nID);
    BITMAP size{};
    bitmap.GetBitmap(&size);
    return size;
}

// Where the template puts the banner, at the size of its picture at the desktop's scale.
CRect BannerPlace(const CZemServerDlg& dlg) {
    for (const DialogControlTemplate& control : kServerDialogTemplate.controls) {
        if (control.nImageID == IDB_BANNER) {
            CRect units(control.x, control.y, control.cx, control.cy);
            dlg.MapDialogRect(&units);
            const BITMAP size = PictureSize(IDB_BANNER);
            return CRect(units.left, units.top, units.left + Scaled(size.bmWidth), units.top + Scaled(size.bmHeight));
        }
    }
    return CRect();
}

// The window's picture in one state, in the build folder; named by the desktop's dots per
// inch where they are not the usual 96, so that a run at another scale keeps its own.
std::string PictureFile(const char* state) {
    std::string path = std::string(ZEM_BUILD_DIR) + "/window-" + state;
    if (const int dpi = Scaled(96); dpi != 96) {
        path += '-';
        path += std::to_string(dpi);
        path += "dpi";
    }
    return path + ".png";
}

TEST_F(PictureTest, TheLayoutFollowsTheTemplateInDialogUnits) {
    CZemServerDlg& dlg = OpenListening();
    CRect client;
    dlg.GetClientRect(&client);
    CRect expected(0, 0, kServerDialogTemplate.cx, kServerDialogTemplate.cy);
    dlg.MapDialogRect(&expected);
    EXPECT_EQ(client, expected);
    // Dialog units scale with the font, which the desktop picks: a sane size either way.
    EXPECT_GT(client.Width(), Scaled(150));
    EXPECT_LT(client.Width(), Scaled(400));

    for (const DialogControlTemplate& control : kServerDialogTemplate.controls) {
        if (control.nID == IDC_STATIC) {
            continue;
        }
        SCOPED_TRACE(control.nID);
        // Position and size convert one by one, as the original's dialog manager does.
        CRect units(control.x, control.y, control.cx, control.cy);
        dlg.MapDialogRect(&units);
        const CRect actual = ClientRectOf(dlg, Item(control.nID));
        // On Windows a static's kind is a number in the low bits of its style, which an
        // edit field's ES_RIGHT and ES_AUTOHSCROLL overlap.
        if (control.kind == DialogControlKind::Static && (control.style & SS_BITMAP) == SS_BITMAP) {
            // A bitmap static takes its bitmap's size, at the desktop's scale.
            const BITMAP size = PictureSize(control.nImageID != 0 ? control.nImageID : IDB_RUNNING);
            EXPECT_EQ(actual, CRect(units.left, units.top, units.left + Scaled(size.bmWidth),
                                    units.top + Scaled(size.bmHeight)));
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
    EXPECT_TRUE(running.SavePng(PictureFile("running")));
    CRect client;
    dlg.GetClientRect(&client);
    EXPECT_EQ(running.width, client.Width());
    EXPECT_EQ(running.height, client.Height());
    EXPECT_TRUE(IsOfHue(running, status, Hue::Green));
    // The pictures are drawn to their controls' size: near the far corner of each, the
    // picture, not the window's background.
    const std::uint32_t background = running.Pixel(client.Width() - 1, ClientRectOf(dlg, Item(IDC_SAVE)).top - 1);
    for (const CRect& picture : {status, BannerPlace(dlg)}) {
        EXPECT_NE(running.Pixel(picture.left + picture.Width() * 9 / 10, picture.top + picture.Height() * 8 / 10),
                  background)
            << "a picture smaller than its control at " << picture.left << "," << picture.top;
    }
    EXPECT_TRUE(HasDarkPixels(running, ClientRectOf(dlg, dlg.m_btnStop))) << "no text on the button";
    EXPECT_TRUE(HasDarkPixels(running, ClientRectOf(dlg, Item(IDC_STATUS_TEXT)))) << "no status text";

    zemtest::Click(&dlg.m_btnStop);
    const zemtest::WindowImage stopped = zemtest::GrabWindow(&dlg);
    EXPECT_TRUE(stopped.SavePng(PictureFile("stopped")));
    EXPECT_TRUE(IsOfHue(stopped, status, Hue::Red));
}

// Each control's text, in its own font, within the room the control gives it, in both
// states: nothing is cut at either edge.
TEST_F(PictureTest, EveryTextFitsItsControl) {
    CZemServerDlg& dlg = OpenListening();
    for (const bool stop : {false, true}) {
        if (stop) {
            zemtest::Click(&dlg.m_btnStop);
        }
        SCOPED_TRACE(stop ? "stopped" : "running");
        const std::vector<zemtest::ControlText> texts = zemtest::MeasureTexts(&dlg);
        std::vector<std::string> shown;
        for (const zemtest::ControlText& text : texts) {
            shown.push_back(text.text);
            EXPECT_TRUE(text.Fits()) << '"' << text.text << "\" needs " << text.textWidth << "x" << text.textHeight
                                     << ", has " << text.roomWidth << "x" << text.roomHeight;
        }
        EXPECT_NE(std::find(shown.begin(), shown.end(), stop ? kStoppedText : kRunningText), shown.end());
        EXPECT_NE(std::find(shown.begin(), shown.end(), "Port:"), shown.end());
    }
}

}  // namespace
}  // namespace zemtest
