// The test server of comsrv.h.
#include "tests/windows/ole/comsrv.h"

#include <array>
#include <cstdio>

#include "framework/ole/cmdtarget.h"
#include "framework/ole/commandline.h"
#include "framework/ole/oleinit.h"
#include "framework/ole/oleobjectfactory.h"
#include "framework/ole/typelib.h"
#include "res/guids.h"

namespace {

const std::array<zem::InterfaceEntry, 1> kInterfaces{{{&IID_IZemServer, "IZemServer"}}};

// The proxy's part that matters to COM: one object per client, holding the program.
class CTestObject : public CCmdTarget {
public:
    // Each live object holds one application lock, taken here and given back in the destructor, so
    // the two calls must stay paired.
    CTestObject() {
        EnableAutomation();
        AfxOleLockApp();
    }
    ~CTestObject() override { AfxOleUnlockApp(); }

    const CRuntimeClass* GetRuntimeClass() const override { return &classCTestObject; }
    static const CRuntimeClass classCTestObject;

protected:
    const zem::InterfaceMap* GetInterfaceMap() const override { return &interfaceMap; }
    static const zem::InterfaceMap interfaceMap;

public:
    static COleObjectFactory factory;
};

const CRuntimeClass CTestObject::classCTestObject =
    zem::DynamicClass<CTestObject>("CTestObject", &CCmdTarget::classCCmdTarget);
const zem::InterfaceMap CTestObject::interfaceMap{&CCmdTarget::interfaceMap, kInterfaces};
// Constructed during static initialisation, before main, which never names it: main reaches it
// through the static RegisterAll and UpdateRegistryAll.
COleObjectFactory CTestObject::factory(CLSID_ZemServerTest, &CTestObject::classCTestObject, TRUE, kZemServerTestProgId);

int Fail(const char* what) {
    std::fprintf(stderr, "comsrv: %s failed\n", what);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    CCommandLineInfo cmdInfo;
    for (int i = 1; i < argc; ++i) {
        const bool bFlag = argv[i][0] == '/' || argv[i][0] == '-';
        // One leading / or - is cut off and passed on as the flag argument, so "-Embedding"
        // arrives as "Embedding" with TRUE. The third argument is TRUE for the last parameter.
        cmdInfo.ParseParam(bFlag ? argv[i] + 1 : argv[i], bFlag ? TRUE : FALSE, i + 1 == argc ? TRUE : FALSE);
    }
    if (!AfxOleInit()) {
        return Fail("OLE initialisation");
    }
    if (cmdInfo.m_bRunEmbedded || cmdInfo.m_bRunAutomated) {
        if (!COleObjectFactory::RegisterAll()) {
            return Fail("registering the class object");
        }
        MSG msg;
        // GetMessage gives 0 for WM_QUIT and -1 for an error, so "> 0" ends the loop on both.
        while (::GetMessageA(&msg, nullptr, 0, 0) > 0) {
            ::TranslateMessage(&msg);
            ::DispatchMessageA(&msg);
        }
        return 0;
    }
    if (cmdInfo.m_nShellCommand == CCommandLineInfo::AppUnregister) {
        const bool removed =
            COleObjectFactory::UpdateRegistryAll(FALSE) &&
            (AfxOleUnregisterTypeLib(LIBID_ZemServer, 1, 0, 0) || !zem::IsTypeLibRegistered(LIBID_ZemServer, 1, 0));
        return removed ? 0 : Fail("unregistration");
    }
    const bool registered =
        COleObjectFactory::UpdateRegistryAll(TRUE) && AfxOleRegisterTypeLib(AfxGetInstanceHandle(), LIBID_ZemServer);
    return registered ? 0 : Fail("registration");
}
