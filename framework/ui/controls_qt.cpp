/*
 * Puts the controls' calls into effect on Qt widgets, which each call finds through WndAccess;
 * without a widget of a fitting kind it changes nothing. A picture is a QPixmap behind an HBITMAP
 * that CBitmap owns. CStatic gives its label the pixmap and notes the handle in a widget property,
 * from which GetBitmap reads it back.
 */
#include "framework/ui/controls.h"

#include <QLabel>
#include <QLineEdit>
#include <QPixmap>

#include "framework/ui/wndprivate_qt.h"
#include "framework/ui/wndresources.h"

struct HBITMAP__ {
    QPixmap pixmap;
};

namespace {

constexpr char kBitmapProperty[] = "zemBitmap";

}  // namespace

void InitCommonControls() {}

void CEdit::GetSel(int& nStartChar, int& nEndChar) const {
    nStartChar = 0;
    nEndChar = 0;
    const auto* edit = qobject_cast<const QLineEdit*>(WndAccess::Widget(this));
    if (edit == nullptr) {
        return;
    }
    if (edit->hasSelectedText()) {
        nStartChar = edit->selectionStart();
        nEndChar = edit->selectionEnd();
    } else {
        // selectionStart() is -1 without a selection, so the cursor stands for both ends: a cursor
        // at 3 gives 3 and 3.
        nStartChar = nEndChar = edit->cursorPosition();
    }
}

CBitmap::CBitmap() = default;
CBitmap::~CBitmap() = default;

BOOL CBitmap::LoadBitmap(UINT nIDResource) {
    // Goes first, so a failed load leaves no picture; handles taken from this object before are
    // invalid from here on.
    m_picture.reset();
    const std::span<const BYTE> data = AfxFindBitmap(nIDResource);
    if (data.empty()) {
        return FALSE;
    }
    auto picture = std::make_unique<HBITMAP__>();
    if (!picture->pixmap.loadFromData(data.data(), static_cast<uint>(data.size()), "BMP")) {
        return FALSE;
    }
    m_picture = std::move(picture);
    return TRUE;
}

CBitmap::operator HBITMAP() const {
    return m_picture.get();
}

int CBitmap::GetBitmap(BITMAP* pBitMap) const {
    if (!m_picture) {
        *pBitMap = BITMAP{};
        return 0;
    }
    pBitMap->bmWidth = m_picture->pixmap.width();
    pBitMap->bmHeight = m_picture->pixmap.height();
    return static_cast<int>(sizeof(BITMAP));
}

HBITMAP CStatic::SetBitmap(HBITMAP hBitmap) {
    auto* label = qobject_cast<QLabel*>(WndAccess::Widget(this));
    if (label == nullptr) {
        return nullptr;
    }
    // Must be read before the property is overwritten below.
    const HBITMAP previous = GetBitmap();
    if (hBitmap != nullptr) {
        label->setPixmap(hBitmap->pixmap);
        label->resize(hBitmap->pixmap.size());
    } else {
        label->clear();
    }
    // The property does not keep the picture alive, so the handle is for returning and comparing,
    // not for following.
    label->setProperty(kBitmapProperty, QVariant::fromValue(static_cast<void*>(hBitmap)));
    return previous;
}

HBITMAP CStatic::GetBitmap() const {
    const QWidget* widget = WndAccess::Widget(this);
    if (widget == nullptr) {
        return nullptr;
    }
    return static_cast<HBITMAP>(widget->property(kBitmapProperty).value<void*>());
}
