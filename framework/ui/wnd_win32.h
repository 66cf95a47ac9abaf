#pragma once
// What the Windows window layer's own files share. Nothing outside framework/ includes this.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/ui/dialogtemplate.h"
#include "framework/ui/wndaccess.h"

namespace zem::detail {

// What a dialog made for its controls to show (its font when the dialog manager made none,
// its template's pictures at the desktop's scale), deleted once the controls are gone: when
// the object goes, after its window, or when it makes its next window.
struct DrawingObjects {
    HFONT font = nullptr;
    std::vector<HBITMAP> pictures;

    DrawingObjects() = default;
    DrawingObjects(const DrawingObjects&) = delete;
    DrawingObjects& operator=(const DrawingObjects&) = delete;
    ~DrawingObjects() { Release(); }
    void Release() {
        if (font != nullptr) {
            ::DeleteObject(font);
            font = nullptr;
        }
        for (const HBITMAP picture : pictures) {
            ::DeleteObject(picture);
        }
        pictures.clear();
    }
};

}  // namespace zem::detail

// A CWnd's side of its window.
struct CWnd::Impl {
    HWND hwnd = nullptr;
    // A top-level window that this object made and destroys; a control belongs to its
    // dialog, which destroys it.
    bool ownsWindow = false;
    // The controls attached by DDX_Control, and the objects that answer for the others.
    std::map<int, CWnd*> attached;
    std::map<int, std::unique_ptr<CWnd>> wrappers;
    std::shared_ptr<int> life = std::make_shared<int>(0);

    WndMessage message;

    // The live description, the tooltip that shows it, and the text last told.
    std::function<CString()> liveDescription;
    HWND hTooltip = nullptr;
    std::string tipText;
    std::wstring tipWideText;

    // A static's picture: the handle set, and the copy the control shows.
    HBITMAP shownBitmap = nullptr;
    HBITMAP shownCopy = nullptr;

    // Deleted with the object, after ~CWnd has destroyed the window that showed them.
    zem::detail::DrawingObjects drawn;
};

// The parts of CWnd that the rest of the window layer works on: the shared ones, and the
// window handles.
struct WndAccess : WndAccessBase {
    static CWnd::Impl& Of(const CWnd& wnd) { return *wnd.m_pImpl; }

    // Binds wnd to hwnd (ownsWindow: wnd destroys it), or with nullptr unbinds it and
    // every control attached to it.
    static void Bind(CWnd& wnd, HWND hwnd, bool ownsWindow);
    // The object that answers for hwnd: the one bound to it, else the object its dialog
    // keeps for it; nullptr for a window of no dialog of this program.
    static CWnd* FromHandle(HWND hwnd);
};

namespace zem::detail {

// The module whose resources the program's windows use: the executable.
HINSTANCE ResourceModule();

// Text between the program's 8-bit strings (the system's code page) and UTF-16.
std::wstring Widen(const char* text);

// The dispatcher of AfxPostToMainThread: a message-only window of the main thread, started
// by AfxWinInit and stopped by AfxWinTerm.
void StartMainThreadCalls();
void StopMainThreadCalls();

// Sends standard output and standard error where a window program's lines can be read
// (standardstreams_win32.cpp); the process start runs it before main().
void RouteStandardStreams();

// TRUE on the thread that called AfxWinInit.
bool IsMainThread();

// What assistive technologies read as the window's name or description (a dialog-manager
// annotation of the standard control's answer). Needs COM on the main thread (AfxOleInit);
// without the annotation service the control keeps its standard answer.
void AnnotateName(HWND hwnd, const char* text);
void AnnotateDescription(HWND hwnd, const char* text);

// The desktop's dots per inch, read once: the program is aware of the system's scale (its
// manifest says so) and draws at it, rather than being stretched by the system.
int ScreenDpi();

// A picture static of a template: SS_BITMAP, showing bitmap resource nImageID from the start.
bool IsPictureControl(const DialogControlTemplate& control);
// A copy of source at the desktop's scale (its size in pixels is the size at 96 dots per
// inch), which the caller deletes; nullptr for no source. A static showing it takes its
// size, so a picture fills its place at every scale.
HBITMAP ScaledPicture(HBITMAP source);

// A tooltip that shows wnd's live description (a notice from the tooltip reaches the
// dialog, which answers it with AnswerTooltip).
void ShowLiveDescription(CWnd& wnd);
// Answers a tooltip's request for its text; false when the notice is no such request.
bool AnswerTooltip(LPARAM lParam);

}  // namespace zem::detail

namespace zem::detail {

// The template as the dialog manager reads it (DLGTEMPLATEEX and its items, UTF-16),
// DWORD-aligned. The controls keep their tab order, except that a label (nLabelFor) goes
// just before the control it labels, wherever the template has it: the dialog manager
// gives a label's access key to the next control, and the standard accessibility answers
// name a field after the label before it. order receives the template's index of each
// control as written.
std::vector<DWORD> BuildDialogTemplate(const DialogTemplate& dialogTemplate, std::vector<std::size_t>& order);

}  // namespace zem::detail
