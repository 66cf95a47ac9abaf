#pragma once
// CObject and CRuntimeClass: the framework's run-time class records, used for "is this
// object of that class" checks and for creating an object of a class known only by its
// record (dynamic creation through the default constructor).

#include "framework/core/types.h"

class CObject;

struct CRuntimeClass {
    const char* m_lpszClassName;
    const CRuntimeClass* m_pBaseClass;
    // Builds a new object with the default constructor; null for classes without one.
    CObject* (*m_pfnCreateObject)();

    // A new object of this class, or nullptr when the class is not dynamically creatable.
    CObject* CreateObject() const { return m_pfnCreateObject ? m_pfnCreateObject() : nullptr; }
    bool IsDerivedFrom(const CRuntimeClass* pBase) const;
};

class CObject {
public:
    virtual ~CObject() = default;
    virtual const CRuntimeClass* GetRuntimeClass() const;
    // True when the object's class is pClass or derives from it.
    bool IsKindOf(const CRuntimeClass* pClass) const;

    static const CRuntimeClass classCObject;
};

namespace zem {

template <class T>
CObject* CreateByDefaultConstructor() {
    return new T();
}

// The record of a dynamically creatable class T with base record pBase.
template <class T>
constexpr CRuntimeClass DynamicClass(const char* name, const CRuntimeClass* pBase) {
    return CRuntimeClass{name, pBase, &CreateByDefaultConstructor<T>};
}

}  // namespace zem
