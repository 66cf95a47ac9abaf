#include "framework/ole/oleobjectfactory.h"

#include <atomic>
#include <vector>

#include "framework/ole/cmdtarget.h"
#include "framework/ole/comclassobjects_win32.h"
#include "framework/ole/comdispatch_win32.h"
#include "framework/ole/comunknown_win32.h"
#include "framework/ole/oleinit.h"
#include "framework/ole/oleobjectfactorylist_private.h"

// A COM interface has no virtual destructor: an object goes only through its own
// Release, which deletes it as its own class.
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

namespace {

// How long an instance started for a client waits for the client's creation request: as
// long as COM's activation waits for a started server, and then some. A client that went
// during the start leaves an instance that nobody will ask.
constexpr UINT kCreationWaitMs = 25000;

std::vector<DWORD>& Registrations() {
    static std::vector<DWORD> cookies;
    return cookies;
}

std::atomic<bool> g_created{false};
UINT_PTR g_creationTimer = 0;

class ClassObject final : public IClassFactory {
public:
    explicit ClassObject(const COleObjectFactory* factory) : m_factory(factory) {}
    ClassObject(const ClassObject&) = delete;
    ClassObject& operator=(const ClassObject&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override {
        return zem::AnswerQueryInterface(static_cast<IClassFactory*>(this),
                                         riid == IID_IUnknown || riid == IID_IClassFactory, ppvObject);
    }

    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }

    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --m_refs;
        if (left == 0) {
            delete this;
        }
        return left;
    }

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) override {
        if (ppvObject == nullptr) {
            return E_POINTER;
        }
        *ppvObject = nullptr;
        if (pUnkOuter != nullptr) {
            return CLASS_E_NOAGGREGATION;
        }
        CCmdTarget* target = m_factory->CreateObject();
        if (target == nullptr) {
            return E_OUTOFMEMORY;
        }
        g_created.store(true);
        // The dispatch holds the object's first reference; the client's query takes one of
        // its own, and an interface the object does not answer leaves nothing behind.
        IDispatch* dispatch = zem::NewCmdTargetDispatch(target);
        const HRESULT hr = dispatch->QueryInterface(riid, ppvObject);
        dispatch->Release();
        return hr;
    }

    HRESULT STDMETHODCALLTYPE LockServer(BOOL fLock) override {
        if (fLock) {
            AfxOleLockApp();
        } else {
            AfxOleUnlockApp();
        }
        return S_OK;
    }

private:
    ~ClassObject() = default;

    std::atomic<ULONG> m_refs{1};
    const COleObjectFactory* m_factory;
};

void CALLBACK OnCreationWaitOver(HWND /*hwnd*/, UINT /*uMsg*/, UINT_PTR idEvent, DWORD /*dwTime*/) {
    ::KillTimer(nullptr, idEvent);
    g_creationTimer = 0;
    if (!g_created.load()) {
        zem::ShutDownForAbsentClient();
    }
}

}  // namespace

COleObjectFactory::~COleObjectFactory() {
    std::erase(zem::ObjectFactories(), this);
}

BOOL COleObjectFactory::RegisterAll() {
    bool ok = true;
    for (const COleObjectFactory* factory : zem::ObjectFactories()) {
        ClassObject* classObject = new ClassObject(factory);
        DWORD cookie = 0;
        const HRESULT hr =
            ::CoRegisterClassObject(factory->m_clsid, classObject, CLSCTX_LOCAL_SERVER,
                                    factory->m_bMultiInstance ? REGCLS_SINGLEUSE : REGCLS_MULTIPLEUSE, &cookie);
        // COM holds its own reference while the class object is registered.
        classObject->Release();
        if (SUCCEEDED(hr)) {
            Registrations().push_back(cookie);
        } else {
            ok = false;
        }
    }
    if (!Registrations().empty() && g_creationTimer == 0) {
        g_creationTimer = ::SetTimer(nullptr, 0, kCreationWaitMs, OnCreationWaitOver);
    }
    return ok ? TRUE : FALSE;
}

namespace zem {

void RevokeClassObjects() {
    if (g_creationTimer != 0) {
        ::KillTimer(nullptr, g_creationTimer);
        g_creationTimer = 0;
    }
    for (const DWORD cookie : Registrations()) {
        ::CoRevokeClassObject(cookie);
    }
    Registrations().clear();
}

}  // namespace zem
