// What the controls' objects are whatever draws them: their class records.

#include "framework/ui/controls.h"

const CRuntimeClass CButton::classCButton{"CButton", &CWnd::classCWnd, nullptr};

const CRuntimeClass* CButton::GetRuntimeClass() const {
    return &classCButton;
}

const CRuntimeClass CEdit::classCEdit{"CEdit", &CWnd::classCWnd, nullptr};

const CRuntimeClass* CEdit::GetRuntimeClass() const {
    return &classCEdit;
}

const CRuntimeClass CStatic::classCStatic{"CStatic", &CWnd::classCWnd, nullptr};

const CRuntimeClass* CStatic::GetRuntimeClass() const {
    return &classCStatic;
}
