/*
 * Wraps a command target in a COM object with a reference count of its own. However many
 * references clients take here, the target sees a single one, given back when the wrapper's count
 * reaches 0. Interface queries are passed to the target, while the dispatch calls are answered
 * with fixed results and never reach it.
 */
#include "framework/ole/comdispatch_win32.h"

#include <atomic>

#include "framework/ole/cmdtarget.h"
#include "framework/ole/comunknown_win32.h"

// A COM interface has no virtual destructor: an object goes only through its own
// Release, which deletes it as its own class.
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

namespace {

class CmdTargetDispatch final : public IDispatch {
public:
    explicit CmdTargetDispatch(CCmdTarget* target) : m_target(target) {}
    CmdTargetDispatch(const CmdTargetDispatch&) = delete;
    CmdTargetDispatch& operator=(const CmdTargetDispatch&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override {
        // The target only says yes or no; the pointer handed out is this wrapper, so the new
        // reference is counted in m_refs and not in the target.
        return zem::AnswerQueryInterface(static_cast<IDispatch*>(this), m_target->InternalQueryInterface(riid),
                                         ppvObject);
    }

    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }

    ULONG STDMETHODCALLTYPE Release() override {
        // Kept in a local because m_refs no longer exists after the delete below. With two
        // references the first call returns 1 and leaves the target alone; the second returns 0
        // and releases it.
        const ULONG left = --m_refs;
        if (left == 0) {
            m_target->InternalRelease();
            delete this;
        }
        return left;
    }

    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* pctinfo) override {
        if (pctinfo == nullptr) {
            return E_POINTER;
        }
        *pctinfo = 0;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT /*iTInfo*/, LCID /*lcid*/, ITypeInfo** ppTInfo) override {
        if (ppTInfo == nullptr) {
            return E_POINTER;
        }
        *ppTInfo = nullptr;
        return DISP_E_BADINDEX;
    }

    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* /*rgszNames*/, UINT cNames, LCID /*lcid*/,
                                            DISPID* rgDispId) override {
        if (riid != IID_NULL) {
            return DISP_E_UNKNOWNINTERFACE;
        }
        // With three names, all three slots get DISPID_UNKNOWN, so the caller finds no stale
        // identifier beside the error.
        if (rgDispId != nullptr) {
            for (UINT i = 0; i < cNames; ++i) {
                rgDispId[i] = DISPID_UNKNOWN;
            }
        }
        return DISP_E_UNKNOWNNAME;
    }

    HRESULT STDMETHODCALLTYPE Invoke(DISPID /*dispIdMember*/, REFIID riid, LCID /*lcid*/, WORD /*wFlags*/,
                                     DISPPARAMS* /*pDispParams*/, VARIANT* /*pVarResult*/, EXCEPINFO* /*pExcepInfo*/,
                                     UINT* /*puArgErr*/) override {
        return riid != IID_NULL ? DISP_E_UNKNOWNINTERFACE : DISP_E_MEMBERNOTFOUND;
    }

private:
    // Private, so that code outside the class can neither delete the object nor put it on the
    // stack.
    ~CmdTargetDispatch() = default;

    std::atomic<ULONG> m_refs{1};
    CCmdTarget* m_target;
};

}  // namespace

namespace zem {

IDispatch* NewCmdTargetDispatch(CCmdTarget* target) {
    return new CmdTargetDispatch(target);
}

}  // namespace zem
