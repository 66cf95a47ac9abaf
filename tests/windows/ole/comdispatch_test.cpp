// The COM face of a command target, in this process: what a client's calls answer.
#include <gtest/gtest.h>

#include <array>

#include "framework/ole/cmdtarget.h"
#include "framework/ole/comdispatch_win32.h"
#include "res/guids.h"

namespace {

// Wraps command targets in the IDispatch that NewCmdTargetDispatch returns and calls it directly,
// without registration or a second process. The target used here adds one interface to the map of
// CCmdTarget, can be built with or without automation, and reports its destruction through a flag.
// The tests follow that flag to see that the last Release of the dispatch also deletes the target.
const std::array<zem::InterfaceEntry, 1> kInterfaces{{{&IID_IZemServer, "IZemServer"}}};

class CountedTarget : public CCmdTarget {
public:
    // The destructor writes through pDeleted, so the flag must outlive the target; the tests
    // declare it before creating the object.
    explicit CountedTarget(bool* pDeleted, bool bAutomation = true) : m_pDeleted(pDeleted) {
        if (bAutomation) {
            EnableAutomation();
        }
    }
    ~CountedTarget() override { *m_pDeleted = true; }

protected:
    const zem::InterfaceMap* GetInterfaceMap() const override { return &interfaceMap; }
    static const zem::InterfaceMap interfaceMap;

private:
    bool* m_pDeleted;
};

// Names the map of CCmdTarget as its base and adds IZemServer through kInterfaces.
const zem::InterfaceMap CountedTarget::interfaceMap{&CCmdTarget::interfaceMap, kInterfaces};

// {0CEE9A3B-7A4D-4B8B-9E2C-1F0D3B5A6C7E}: an interface nobody answers.
constexpr IID kUnknownIid{0x0CEE9A3B, 0x7A4D, 0x4B8B, {0x9E, 0x2C, 0x1F, 0x0D, 0x3B, 0x5A, 0x6C, 0x7E}};

TEST(ComDispatch, AnswersItsThreeInterfacesWithOneIdentityAndRefusesTheRest) {
    bool deleted = false;
    IDispatch* dispatch = zem::NewCmdTargetDispatch(new CountedTarget(&deleted));
    struct Case {
        const IID* iid;
        HRESULT expected;
    };
    const Case cases[] = {
        {&IID_IUnknown, S_OK},          {&IID_IDispatch, S_OK},
        {&IID_IZemServer, S_OK},        {&IID_IClassFactory, E_NOINTERFACE},
        {&IID_IMarshal, E_NOINTERFACE}, {&IID_IPersist, E_NOINTERFACE},
        {&kUnknownIid, E_NOINTERFACE},
    };
    for (const Case& c : cases) {
        // A non-null marker, so that the null expected after a refusal must have been written by
        // QueryInterface.
        void* answer = reinterpret_cast<void*>(1);
        EXPECT_EQ(dispatch->QueryInterface(*c.iid, &answer), c.expected);
        if (c.expected == S_OK) {
            // COM requires the same IUnknown pointer on every query; here the other two interfaces
            // share that address as well.
            EXPECT_EQ(answer, static_cast<void*>(dispatch));
            static_cast<IUnknown*>(answer)->Release();
        } else {
            EXPECT_EQ(answer, nullptr);
        }
    }
    EXPECT_FALSE(deleted);
    // Each granted query was released in the loop, so only the first reference is left. A count
    // other than 0 would reveal a reference leaked or dropped twice.
    EXPECT_EQ(dispatch->Release(), 0u);
    EXPECT_TRUE(deleted);
}

TEST(ComDispatch, WithoutAutomationOnlyIUnknownIsAnswered) {
    bool deleted = false;
    IDispatch* dispatch = zem::NewCmdTargetDispatch(new CountedTarget(&deleted, false));
    void* answer = nullptr;
    EXPECT_EQ(dispatch->QueryInterface(IID_IUnknown, &answer), S_OK);
    static_cast<IUnknown*>(answer)->Release();
    // IZemServer is still in the target's map, yet it is refused like IDispatch because
    // EnableAutomation was not called.
    EXPECT_EQ(dispatch->QueryInterface(IID_IDispatch, &answer), E_NOINTERFACE);
    EXPECT_EQ(dispatch->QueryInterface(IID_IZemServer, &answer), E_NOINTERFACE);
    dispatch->Release();
    EXPECT_TRUE(deleted);
}

TEST(ComDispatch, HasNoMembersAndNoTypeInformation) {
    bool deleted = false;
    IDispatch* dispatch = zem::NewCmdTargetDispatch(new CountedTarget(&deleted));

    UINT count = 7;
    EXPECT_EQ(dispatch->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 0u);
    ITypeInfo* info = reinterpret_cast<ITypeInfo*>(1);
    EXPECT_EQ(dispatch->GetTypeInfo(0, 0, &info), DISP_E_BADINDEX);
    EXPECT_EQ(info, nullptr);

    wchar_t start[] = L"Start";
    wchar_t port[] = L"Port";
    LPOLESTR names[] = {start, port};
    // Starts with valid-looking ids, so that both DISPID_UNKNOWN results must have been written,
    // not just the first.
    DISPID ids[] = {1, 2};
    EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, names, 2, LOCALE_USER_DEFAULT, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[0], DISPID_UNKNOWN);
    EXPECT_EQ(ids[1], DISPID_UNKNOWN);
    // The name is as unknown as before, so this different error shows that the interface id, which
    // must be IID_NULL, is judged ahead of the names.
    EXPECT_EQ(dispatch->GetIDsOfNames(kUnknownIid, names, 1, LOCALE_USER_DEFAULT, ids), DISP_E_UNKNOWNINTERFACE);

    DISPPARAMS none{};
    VARIANT result;
    ::VariantInit(&result);
    // Covers the default member, an ordinary id and two reserved negative ones; none may reach a
    // member.
    for (const DISPID id : std::array<DISPID, 4>{DISPID_VALUE, 1, DISPID_NEWENUM, DISPID_UNKNOWN}) {
        EXPECT_EQ(
            dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none, &result, nullptr, nullptr),
            DISP_E_MEMBERNOTFOUND)
            << id;
    }
    EXPECT_EQ(dispatch->Invoke(DISPID_VALUE, kUnknownIid, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &result,
                               nullptr, nullptr),
              DISP_E_UNKNOWNINTERFACE);
    dispatch->Release();
}

}  // namespace
