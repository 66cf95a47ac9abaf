#pragma once
// Shared by the automation tests of the framework: a small automation class to serve (the
// window layer comes from windowtesting.h).

#include "framework/core/guid.h"
#include "framework/ole/cmdtarget.h"
#include "tests/framework/ui/windowtesting.h"

namespace zemtest {

inline constexpr CLSID CLSID_TestThing{0x6B1D0C52, 0x2F0E, 0x4B8A, {0x9C, 0x11, 0x55, 0x0D, 0x3E, 0x7A, 0x42, 0x10}};
inline constexpr IID IID_ITestThing{0x0E5A77C3, 0x91B4, 0x4D2F, {0xA0, 0x6E, 0x13, 0x8C, 0x5F, 0x21, 0x90, 0x3B}};

// An automation object with one interface of its own, "ITestThing", that holds the
// program while it lives (AfxOleLockApp) as the system's proxy does.
class CTestThing : public CCmdTarget {
public:
    CTestThing();
    ~CTestThing() override;

    const CRuntimeClass* GetRuntimeClass() const override;
    static const CRuntimeClass classCTestThing;
    const zem::InterfaceMap* GetInterfaceMap() const override;
    static const zem::InterfaceMap interfaceMap;

    // Objects of the class alive now.
    static int Alive();
};

}  // namespace zemtest
