#pragma once
// The part of IUnknown::QueryInterface that every COM object of the framework answers alike.

#include "framework/core/platformapi.h"

namespace zem {

// QueryInterface's answer for an object that offers one interface pointer, self, for the
// interfaces it accepts: E_POINTER without an out pointer; else *ppvObject is self with one
// reference more (S_OK) when accepted, or null (E_NOINTERFACE) when not.
template <class Interface>
HRESULT AnswerQueryInterface(Interface* self, bool accepted, void** ppvObject) {
    if (ppvObject == nullptr) {
        return E_POINTER;
    }
    *ppvObject = nullptr;
    if (!accepted) {
        return E_NOINTERFACE;
    }
    *ppvObject = self;
    self->AddRef();
    return S_OK;
}

}  // namespace zem
