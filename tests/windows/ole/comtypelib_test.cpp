// The type library compiled into the programs (resource TYPELIB 1) says what res/guids.h
// says, and describes ZemServer 1.0 as the clients that read it see it.
#include <gtest/gtest.h>

#include <string>

#include "res/guids.h"
#include "tests/windows/ole/comsrv.h"
#include "tests/windows/support/winprocess.h"

namespace {

std::wstring Wide(const std::string& text) {
    // Widens char by char without any code page, which is right for ASCII paths only.
    return std::wstring(text.begin(), text.end());
}

struct TypeLibrary : ::testing::Test {
    void SetUp() override {
        const std::wstring path = Wide(zemtest::ProgramFolder() + kZemServerTestExe);
        // REGKIND_NONE loads the library without registering it, so the test leaves the registry
        // alone. If loading fails, lib stays null and the test body is skipped, but TearDown still
        // runs, hence its null check.
        ASSERT_EQ(::LoadTypeLibEx(path.c_str(), REGKIND_NONE, &lib), S_OK);
    }
    void TearDown() override {
        if (lib != nullptr) {
            lib->Release();
        }
    }
    ITypeLib* lib = nullptr;
};

TEST_F(TypeLibrary, IsZemServerOneZeroWithTheIdentifiersOfTheCode) {
    TLIBATTR* attr = nullptr;
    ASSERT_EQ(lib->GetLibAttr(&attr), S_OK);
    EXPECT_TRUE(attr->guid == LIBID_ZemServer);
    EXPECT_EQ(attr->wMajorVerNum, 1);
    EXPECT_EQ(attr->wMinorVerNum, 0);
    EXPECT_EQ(attr->lcid, 0u) << "locale-neutral, as it is registered and removed";
    EXPECT_EQ(attr->syskind, sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32) << "the program's own architecture";
    lib->ReleaseTLibAttr(attr);

    BSTR name = nullptr;
    BSTR doc = nullptr;
    ASSERT_EQ(lib->GetDocumentation(-1, &name, &doc, nullptr, nullptr), S_OK);
    EXPECT_STREQ(name, L"ZemServer");
    EXPECT_TRUE(doc == nullptr || *doc == 0) << "no help string";
    ::SysFreeString(name);
    ::SysFreeString(doc);
    EXPECT_EQ(lib->GetTypeInfoCount(), 2u);
}

TEST_F(TypeLibrary, DescribesAnEmptyDispatchInterfaceAndItsCreatableClass) {
    ITypeInfo* iface = nullptr;
    ASSERT_EQ(lib->GetTypeInfoOfGuid(IID_IZemServer, &iface), S_OK);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(iface->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->typekind, TKIND_DISPATCH);
    EXPECT_NE(attr->wTypeFlags & TYPEFLAG_FDISPATCHABLE, 0);
    EXPECT_EQ(attr->cVars, 0);
    iface->ReleaseTypeAttr(attr);
    BSTR name = nullptr;
    ASSERT_EQ(iface->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr), S_OK);
    EXPECT_STREQ(name, L"IZemServer");
    ::SysFreeString(name);
    // No member of its own: every function it has is IDispatch's.
    MEMBERID id = 0;
    // GetIDsOfNames takes non-const strings, so the name needs a writable array instead of a
    // literal.
    wchar_t member[] = L"Start";
    LPOLESTR names[] = {member};
    EXPECT_EQ(iface->GetIDsOfNames(names, 1, &id), DISP_E_UNKNOWNNAME);

    ITypeInfo* coclass = nullptr;
    // This is the program's class, not CLSID_ZemServerTest: the library is compiled into
    // comsrv.exe unchanged.
    ASSERT_EQ(lib->GetTypeInfoOfGuid(CLSID_ZemServer, &coclass), S_OK);
    ASSERT_EQ(coclass->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->typekind, TKIND_COCLASS);
    EXPECT_NE(attr->wTypeFlags & TYPEFLAG_FCANCREATE, 0);
    EXPECT_EQ(attr->cImplTypes, 1);
    coclass->ReleaseTypeAttr(attr);
    INT flags = 0;
    ASSERT_EQ(coclass->GetImplTypeFlags(0, &flags), S_OK);
    EXPECT_NE(flags & IMPLTYPEFLAG_FDEFAULT, 0);
    HREFTYPE ref = 0;
    ITypeInfo* implemented = nullptr;
    // A coclass names its interface by a reference handle, which GetRefTypeInfo then resolves to a
    // type description. Index 0 is valid because cImplTypes was found to be 1.
    ASSERT_EQ(coclass->GetRefTypeOfImplType(0, &ref), S_OK);
    ASSERT_EQ(coclass->GetRefTypeInfo(ref, &implemented), S_OK);
    ASSERT_EQ(implemented->GetTypeAttr(&attr), S_OK);
    EXPECT_TRUE(attr->guid == IID_IZemServer);
    implemented->ReleaseTypeAttr(attr);
    implemented->Release();
    coclass->Release();
    iface->Release();
}

}  // namespace
