#pragma once
// Controls of a dialog and the pictures they show.
//
// A control object is attached to a control of a dialog's window by DDX_Control; until
// then (and after the window is gone) its calls do nothing, as CWnd's do.

#include <memory>

#include "framework/ui/wnd.h"

// Readies the controls before the first window is made. On Windows it is the platform's own
// call (the common controls). Elsewhere the widget toolkit registers nothing per control
// class, so there is nothing left to do once AfxWinInit has run; the call stays so that
// start-up keeps the original's order of steps.
#ifdef ZEM_PLATFORM_API
#include <commctrl.h>
#else
void InitCommonControls();
#endif

class CButton : public CWnd {
public:
    const CRuntimeClass* GetRuntimeClass() const override;
    static const CRuntimeClass classCButton;
};

class CEdit : public CWnd {
public:
    const CRuntimeClass* GetRuntimeClass() const override;
    static const CRuntimeClass classCEdit;

    // The selection as byte positions; both 0 without a window.
    void GetSel(int& nStartChar, int& nEndChar) const;
};

// Size of a picture in pixels (on Windows the platform's BITMAP).
#ifndef ZEM_PLATFORM_API
struct BITMAP {
    int bmWidth = 0;
    int bmHeight = 0;
};
#endif

// A picture loaded from a bitmap resource.
class CBitmap {
public:
    CBitmap();
    ~CBitmap();
    CBitmap(const CBitmap&) = delete;
    CBitmap& operator=(const CBitmap&) = delete;

    // Loads bitmap resource nIDResource (replacing a picture held before). FALSE, holding
    // no picture, when the id is not registered or its data is no readable BMP file.
    BOOL LoadBitmap(UINT nIDResource);
    // nullptr while no picture is held.
    operator HBITMAP() const;
    // The picture's size; 0 when none is held.
    int GetBitmap(BITMAP* pBitMap) const;

private:
#ifdef ZEM_PLATFORM_API
    // A GDI bitmap, deleted with the object.
    HBITMAP m_hBitmap = nullptr;
#else
    std::unique_ptr<HBITMAP__> m_picture;
#endif
};

class CStatic : public CWnd {
public:
    const CRuntimeClass* GetRuntimeClass() const override;
    static const CRuntimeClass classCStatic;

    // Shows the picture (nullptr shows none) and takes the picture's size. The static
    // keeps its own copy, so the CBitmap may go while it is shown. Returns the handle
    // shown before.
    HBITMAP SetBitmap(HBITMAP hBitmap);
    // The handle last set on the control, nullptr for none (or no window).
    HBITMAP GetBitmap() const;
};
