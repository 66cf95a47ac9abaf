// The framework's dialog template written out as the dialog manager's extended template.
// On Windows the template's styles are the platform's values already, so they are copied
// as they are.

#include <cstring>
#include <map>

#include "framework/ui/wnd_win32.h"

// After the platform's own header, which it needs.
#include <commctrl.h>

namespace {

class TemplateWriter {
public:
    void Word(WORD value) {
        m_bytes.push_back(static_cast<BYTE>(value & 0xFF));
        m_bytes.push_back(static_cast<BYTE>(value >> 8));
    }
    void Dword(DWORD value) {
        Word(static_cast<WORD>(value & 0xFFFF));
        Word(static_cast<WORD>(value >> 16));
    }
    void Byte(BYTE value) { m_bytes.push_back(value); }
    void String(const char* text) {
        for (const wchar_t c : zem::detail::Widen(text)) {
            Word(static_cast<WORD>(c));
        }
        Word(0);
    }
    // A resource name given by number (the dialog manager's "0xFFFF, ordinal" form).
    void Ordinal(WORD value) {
        Word(0xFFFF);
        Word(value);
    }
    void AlignToDword() {
        while (m_bytes.size() % sizeof(DWORD) != 0) {
            Byte(0);
        }
    }
    std::vector<DWORD> Finish() {
        AlignToDword();
        std::vector<DWORD> words(m_bytes.size() / sizeof(DWORD));
        std::memcpy(words.data(), m_bytes.data(), m_bytes.size());
        return words;
    }

private:
    std::vector<BYTE> m_bytes;
};

// The predefined window classes, by the ordinals the dialog manager knows them by.
WORD ClassOrdinal(DialogControlKind kind) {
    switch (kind) {
    case DialogControlKind::PushButton:
        return 0x0080;
    case DialogControlKind::Edit:
        return 0x0081;
    case DialogControlKind::Static:
    case DialogControlKind::ListView:
        return 0x0082;
    }
    return 0x0082;
}

// The common controls' class of a control that has no ordinal; nullptr for those that do.
const char* ClassName(DialogControlKind kind) {
    return kind == DialogControlKind::ListView ? WC_LISTVIEWA : nullptr;
}

// A template's ListView is always a report view that keeps showing its selection.
DWORD StyleOf(const DialogControlTemplate& control) {
    return control.kind == DialogControlKind::ListView ? control.style | LVS_REPORT | LVS_SHOWSELALWAYS : control.style;
}

std::vector<std::size_t> WritingOrder(const std::vector<DialogControlTemplate>& controls) {
    std::map<int, std::vector<std::size_t>> labelsOf;
    for (std::size_t i = 0; i < controls.size(); ++i) {
        if (controls[i].nLabelFor != 0) {
            labelsOf[controls[i].nLabelFor].push_back(i);
        }
    }
    std::vector<std::size_t> order;
    std::vector<bool> written(controls.size(), false);
    for (std::size_t i = 0; i < controls.size(); ++i) {
        if (written[i]) {
            continue;
        }
        if (const auto labels = labelsOf.find(controls[i].nID);
            labels != labelsOf.end() && controls[i].nID != IDC_STATIC) {
            for (const std::size_t label : labels->second) {
                if (!written[label]) {
                    order.push_back(label);
                    written[label] = true;
                }
            }
        }
        // A label whose control comes later waits for it; one whose control is not there
        // stays where it is.
        if (const int target = controls[i].nLabelFor; target != 0) {
            bool targetLater = false;
            for (std::size_t j = i + 1; j < controls.size(); ++j) {
                targetLater = targetLater || controls[j].nID == target;
            }
            if (targetLater) {
                continue;
            }
        }
        order.push_back(i);
        written[i] = true;
    }
    return order;
}

}  // namespace

bool zem::detail::IsPictureControl(const DialogControlTemplate& control) {
    return control.kind == DialogControlKind::Static && (control.style & SS_TYPEMASK) == SS_BITMAP &&
           control.nImageID != 0;
}

std::vector<DWORD> zem::detail::BuildDialogTemplate(const DialogTemplate& dialogTemplate,
                                                    std::vector<std::size_t>& order) {
    order = WritingOrder(dialogTemplate.controls);
    TemplateWriter out;
    out.Word(1);       // extended template, version 1
    out.Word(0xFFFF);  // its signature
    out.Dword(0);      // help context
    out.Dword(dialogTemplate.exStyle);
    out.Dword(dialogTemplate.style);
    out.Word(static_cast<WORD>(order.size()));
    out.Word(static_cast<WORD>(dialogTemplate.x));
    out.Word(static_cast<WORD>(dialogTemplate.y));
    out.Word(static_cast<WORD>(dialogTemplate.cx));
    out.Word(static_cast<WORD>(dialogTemplate.cy));
    out.Word(0);  // no menu
    out.Word(0);  // the dialog manager's own window class
    out.String(dialogTemplate.caption);
    if ((dialogTemplate.style & DS_SETFONT) != 0) {
        out.Word(static_cast<WORD>(dialogTemplate.pointSize));
        out.Word(FW_NORMAL);
        out.Byte(FALSE);  // not italic
        out.Byte(DEFAULT_CHARSET);
        out.String(dialogTemplate.fontName);
    }
    for (const std::size_t index : order) {
        const DialogControlTemplate& control = dialogTemplate.controls[index];
        out.AlignToDword();
        out.Dword(0);  // help context
        out.Dword(control.exStyle);
        out.Dword(StyleOf(control));
        out.Word(static_cast<WORD>(control.x));
        out.Word(static_cast<WORD>(control.y));
        out.Word(static_cast<WORD>(control.cx));
        out.Word(static_cast<WORD>(control.cy));
        out.Dword(static_cast<DWORD>(control.nID));
        if (const char* className = ClassName(control.kind)) {
            out.String(className);
        } else {
            out.Ordinal(ClassOrdinal(control.kind));
        }
        // A picture static gets its picture from the dialog, at the desktop's scale, once
        // it exists: the dialog manager would show the bitmap at its own size.
        out.String(IsPictureControl(control) ? "" : control.text);
        out.Word(0);  // no creation data
    }
    return out.Finish();
}
