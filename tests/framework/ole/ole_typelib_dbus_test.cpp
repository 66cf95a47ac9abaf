// Type libraries: reading the document, registering it from a file or from the program's
// resources, and removing exactly what was registered.

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "framework/core/guid.h"
#include "framework/ole/typelib.h"
#include "framework/ole/typelibdocument.h"
#include "framework/ole/typelibresource.h"
#include "framework/sys/registrystrings.h"
#include "tests/support/files.h"
#include "tests/support/scopedenv.h"
#include "tests/support/scopedregistry.h"
#include "tests/support/storeholder.h"
#include "tests/support/storesnapshot.h"
#include "tests/support/tempdir.h"

namespace {

using zem::GetRegistryString;
using zem::RegistryKeyExists;
using zemtest::FileExists;
using zemtest::ReadText;

// The same identifier as kLibIdText, in binary form. The calls take this one, while the documents
// and the expected key names are built from the text, so the two have to be changed together.
constexpr GUID kLibId{0x1C0FFEE0, 0x1234, 0x4ABC, {0x8D, 0xEF, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB}};
const char* const kLibIdText = "{1C0FFEE0-1234-4ABC-8DEF-0123456789AB}";
const char* const kIidText = "{2B0FFEE0-1234-4ABC-8DEF-0123456789AB}";

// Builds a document for the library ZemTest with the one interface ZemTest.IThing. Each argument
// goes unescaped into one annotation's value, so a test can spoil or vary that annotation and keep
// the rest good.
std::string Document(const std::string& libId = kLibIdText, const std::string& version = "1.0",
                     const std::string& iid = kIidText) {
    return "<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n"
           "<node>\n"
           "  <interface name=\"ZemTest.IThing\">\n"
           "    <annotation name=\"ZemTest.TypeLib.Library\" value=\"ZemTest\"/>\n"
           "    <annotation name=\"ZemTest.TypeLib.LibraryId\" value=\"" +
           libId +
           "\"/>\n"
           "    <annotation name=\"ZemTest.TypeLib.Version\" value=\"" +
           version +
           "\"/>\n"
           "    <annotation name=\"ZemTest.TypeLib.InterfaceId\" value=\"" +
           iid +
           "\"/>\n"
           "  </interface>\n"
           "</node>\n";
}

TEST(TypeLibDocumentTest, ReadsTheLibraryFromTheInterfacesAnnotations) {
    // The version is two whole numbers around a dot, not a decimal fraction: "1.10" has to give
    // major 1 and minor 10, where a reading as a fraction would give 1.1.
    const auto doc = zem::ParseTypeLibDocument(Document(kLibIdText, "1.10"));
    ASSERT_TRUE(doc.has_value());
    EXPECT_EQ(doc->libraryName, "ZemTest");
    EXPECT_EQ(doc->libraryId, kLibId);
    EXPECT_EQ(doc->majorVersion, 1);
    EXPECT_EQ(doc->minorVersion, 10);
    EXPECT_EQ(doc->interfaceName, "ZemTest.IThing");
    // The name without its "ZemTest." prefix is what registration later writes as the value of the
    // Interface key.
    EXPECT_EQ(doc->InterfaceShortName(), "IThing");
    EXPECT_EQ(zem::GuidToString(doc->interfaceId), kIidText);
}

TEST(TypeLibDocumentTest, RefusesDocumentsThatDescribeNoLibrary) {
    const std::string good = Document();
    // Changes the first occurrence only. The text searched for has to be in the good document,
    // since replace throws for the position find gives when it finds nothing.
    // "ZemTest.TypeLib.Library" is met first in the annotation of the library's name, so that one
    // is renamed and LibraryId, which starts the same way, stays intact.
    const auto replaced = [&](const std::string& what, const std::string& with) {
        std::string text = good;
        text.replace(text.find(what), what.size(), with);
        return text;
    };
    // The versions fail for different reasons: "1" has no minor part, "1.x" has one that is no
    // number, "-1.0" is negative, and 70000 is more than the 65535 that sixteen bits hold. The
    // last entry is well formed but describes two interfaces, where a document may have just one.
    const std::string cases[] = {
        "",
        "<node>",
        Document("{not-a-guid}"),
        Document(kLibIdText, "1"),
        Document(kLibIdText, "1.x"),
        Document(kLibIdText, "-1.0"),
        Document(kLibIdText, "70000.0"),
        Document(kLibIdText, "1.0", ""),
        replaced("<node>", "<tree>") + "</tree>",
        replaced("ZemTest.TypeLib.Library", "Other.TypeLib.Library"),
        replaced("ZemTest.IThing", "IThing"),
        replaced("ZemTest.IThing", "ZemTest.I Thing"),
        replaced("ZemTest.IThing", "ZemTest.IThing/../../../escaped"),
        replaced("  </interface>\n", "  </interface>\n  <interface name=\"ZemTest.ISecond\"/>\n"),
    };
    for (const std::string& text : cases) {
        EXPECT_FALSE(zem::ParseTypeLibDocument(text).has_value()) << text;
    }
}

// Gives each test an empty store and a data folder of its own, so that a registration touches
// nothing of the user's and a check for a missing key or file means that this test left none.
class TypeLibRegistrationTest : public ::testing::Test {
protected:
    zemtest::ScopedRegistry store;
    zemtest::TempDir data;
    // Declared after data because it takes its path from it: members are initialised in the order
    // of their declaration.
    zemtest::ScopedEnv dataHome{"XDG_DATA_HOME", data.Path().c_str()};

    // Where registration puts its copy of the document. The file is named after the interface
    // alone, without the library's identifier or version, so two versions that describe the same
    // interface name share this one file.
    std::string Installed() const { return data.File("dbus-1/interfaces/ZemTest.IThing.xml"); }

    std::string WriteDocument(const std::string& name, const std::string& text) const {
        const std::string path = data.File(name);
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before its path is handed to a registration.
        std::ofstream(path) << text;
        return path;
    }
};

TEST_F(TypeLibRegistrationTest, RegistersTheLibraryAndItsInterfaceAndInstallsTheDocument) {
    const std::string text = Document();
    ASSERT_TRUE(AfxOleRegisterTypeLib(AfxGetInstanceHandle(), kLibId, WriteDocument("lib.xml", text).c_str()));
    // The version has a key of its own below the library's. Its value is the library's name, and
    // the subkey "0" (the locale) leads to the installed copy, not to the lib.xml that was passed
    // in.
    const std::string versionKey = std::string("TypeLib\\") + kLibIdText + "\\1.0";
    const std::string interfaceKey = std::string("Interface\\") + kIidText;
    EXPECT_EQ(GetRegistryString(versionKey), "ZemTest");
    EXPECT_EQ(GetRegistryString(versionKey + "\\0\\dbus"), Installed());
    EXPECT_EQ(GetRegistryString(interfaceKey), "IThing");
    // The link back from the interface to its library: the default value holds the library's
    // identifier and "Version" the version. Unregistering goes by this link to tell whether the
    // interface is still the library's own.
    EXPECT_EQ(GetRegistryString(interfaceKey + "\\TypeLib"), kLibIdText);
    EXPECT_EQ(GetRegistryString(interfaceKey + "\\TypeLib", "Version"), "1.0");
    EXPECT_EQ(ReadText(Installed()), text);
}

// A store that refuses part of a registration (or of its removal) gets none of it, and the
// installed document is the one that was there before.
TEST_F(TypeLibRegistrationTest, AChangeTheStoreRefusesLeavesTheLibraryAsItWas) {
    const std::string first = Document();
    ASSERT_TRUE(AfxOleRegisterTypeLib(AfxGetInstanceHandle(), kLibId, WriteDocument("lib.xml", first).c_str()));
    // A comment after the root element changes the file's bytes but not the library, version or
    // interface described, so the installed text alone shows which of the two documents is in
    // place.
    const std::string second = first + "<!-- a newer build -->\n";
    const std::string newer = WriteDocument("newer.xml", second);
    // Both refusals concern values named "Version", one of several that a registration writes, so
    // the other changes could go through and would show in the snapshot if they were kept. They
    // come after the first registration, which has to write such a value itself.
    zemtest::RefuseStoreInserts(store.StorePath(), "NEW.name = 'Version'");
    zemtest::RefuseStoreDeletes(store.StorePath(), "OLD.name = 'Version'");
    const auto before = zemtest::StoreSnapshot();
    EXPECT_FALSE(AfxOleRegisterTypeLib(AfxGetInstanceHandle(), kLibId, newer.c_str()));
    EXPECT_EQ(zemtest::StoreSnapshot(), before);
    EXPECT_EQ(ReadText(Installed()), first);
    EXPECT_FALSE(AfxOleUnregisterTypeLib(kLibId, 1, 0));
    EXPECT_EQ(zemtest::StoreSnapshot(), before);
    EXPECT_EQ(ReadText(Installed()), first);
}

TEST_F(TypeLibRegistrationTest, ALibraryOtherThanTheOneAskedForIsNotRegistered) {
    // Three failures that have to end alike: a good document of another library, one that
    // describes no interface, and a file that does not exist. The checks look at the top keys, so
    // even an empty key left behind would be found.
    const std::string other = "{3D0FFEE0-1234-4ABC-8DEF-0123456789AB}";
    EXPECT_FALSE(
        AfxOleRegisterTypeLib(AfxGetInstanceHandle(), kLibId, WriteDocument("other.xml", Document(other)).c_str()));
    EXPECT_FALSE(AfxOleRegisterTypeLib(AfxGetInstanceHandle(), kLibId, WriteDocument("bad.xml", "<node/>").c_str()));
    EXPECT_FALSE(AfxOleRegisterTypeLib(AfxGetInstanceHandle(), kLibId, data.File("missing.xml").c_str()));
    EXPECT_FALSE(RegistryKeyExists("TypeLib"));
    EXPECT_FALSE(RegistryKeyExists("Interface"));
    EXPECT_FALSE(FileExists(Installed()));
}

// The interface's name becomes a file name in the data folder: a name that is no bus name
// must not lead the document anywhere else.
TEST_F(TypeLibRegistrationTest, AnInterfaceNameThatIsNoBusNameIsNotRegistered) {
    std::string text = Document();
    const std::string name = "ZemTest.IThing";
    text.replace(text.find(name), name.size(), "ZemTest.IThing/../../../escaped");
    EXPECT_FALSE(AfxOleRegisterTypeLib(AfxGetInstanceHandle(), kLibId, WriteDocument("lib.xml", text).c_str()));
    // Where the name would lead if it were used as a path below dbus-1/interfaces: the first ".."
    // cancels "ZemTest.IThing", the second "interfaces" and the third "dbus-1", which leaves
    // escaped.xml in the data folder itself.
    EXPECT_FALSE(FileExists(data.File("escaped.xml")));
    EXPECT_FALSE(RegistryKeyExists("TypeLib"));
    EXPECT_FALSE(RegistryKeyExists("Interface"));
}

TEST_F(TypeLibRegistrationTest, RegistersTheProgramsOwnResourceWithoutAFileName) {
    // Static, so that the text stays valid after the test, which does not withdraw the resource.
    // Resource 1 gets the same text in the test with two versions, so the order of the tests does
    // not matter.
    static const std::string resource = Document();
    AfxRegisterTypeLibResource(1, resource);
    ASSERT_TRUE(AfxOleRegisterTypeLib(AfxGetInstanceHandle(), kLibId));
    EXPECT_EQ(ReadText(Installed()), resource);
    EXPECT_EQ(GetRegistryString(std::string("TypeLib\\") + kLibIdText + "\\1.0"), "ZemTest");
    // The resource also tells unregistration what to remove.
    ASSERT_TRUE(AfxOleUnregisterTypeLib(kLibId, 1, 0, 0));
    EXPECT_FALSE(RegistryKeyExists("TypeLib\\" + std::string(kLibIdText)));
    EXPECT_FALSE(RegistryKeyExists("Interface\\" + std::string(kIidText)));
    EXPECT_FALSE(FileExists(Installed()));
}

TEST_F(TypeLibRegistrationTest, UnregisteringRemovesExactlyWhatTheVersionRegistered) {
    ASSERT_TRUE(AfxOleRegisterTypeLib(AfxGetInstanceHandle(), kLibId, WriteDocument("lib.xml", Document()).c_str()));
    // Neighbours that have to survive: a value outside the type library's keys, and an interface
    // with another identifier under the same Interface key.
    ASSERT_TRUE(zem::SetRegistryString("ZEMSERVER", "PORT_ID", "9000"));
    ASSERT_TRUE(zem::SetRegistryString("Interface\\{4E0FFEE0-1234-4ABC-8DEF-0123456789AB}", "", "IOther"));

    EXPECT_FALSE(AfxOleUnregisterTypeLib(kLibId, 1, 0, 0x0409)) << "registered for locale 0 only";
    EXPECT_FALSE(AfxOleUnregisterTypeLib(kLibId, 2, 0, 0)) << "no such version";
    EXPECT_TRUE(RegistryKeyExists("TypeLib\\" + std::string(kLibIdText) + "\\1.0"));

    ASSERT_TRUE(AfxOleUnregisterTypeLib(kLibId, 1, 0, 0));
    // The whole key of the library is gone, not just its "1.0" subkey, because no other version
    // was left in it.
    EXPECT_FALSE(RegistryKeyExists("TypeLib\\" + std::string(kLibIdText)));
    EXPECT_FALSE(RegistryKeyExists("Interface\\" + std::string(kIidText)));
    EXPECT_FALSE(FileExists(Installed()));
    EXPECT_EQ(GetRegistryString("ZEMSERVER", "PORT_ID"), "9000");
    EXPECT_EQ(GetRegistryString("Interface\\{4E0FFEE0-1234-4ABC-8DEF-0123456789AB}"), "IOther");
    EXPECT_FALSE(AfxOleUnregisterTypeLib(kLibId, 1, 0, 0)) << "nothing left to remove";
}

TEST_F(TypeLibRegistrationTest, AnotherVersionKeepsItsRegistrationAndTheLibrarysKey) {
    const std::string iid2 = "{5F0FFEE0-1234-4ABC-8DEF-0123456789AB}";
    // Version 2.0 describes the same interface name with another identifier, and so
    // replaces the installed document: what version 1.0 registered is known from the
    // program's resources.
    static const std::string v1 = Document();
    static const std::string v2 = Document(kLibIdText, "2.0", iid2);
    // Both versions are made known before anything is removed, so that unregistering 1.0 can learn
    // its interface identifier although the installed file by then describes 2.0.
    AfxRegisterTypeLibResource(1, v1);
    AfxRegisterTypeLibResource(2, v2);
    ASSERT_TRUE(AfxOleRegisterTypeLib(AfxGetInstanceHandle(), kLibId, WriteDocument("v1.xml", v1).c_str()));
    ASSERT_TRUE(AfxOleRegisterTypeLib(AfxGetInstanceHandle(), kLibId, WriteDocument("v2.xml", v2).c_str()));
    ASSERT_TRUE(AfxOleUnregisterTypeLib(kLibId, 1, 0, 0));
    EXPECT_TRUE(RegistryKeyExists("TypeLib\\" + std::string(kLibIdText) + "\\2.0"));
    EXPECT_EQ(GetRegistryString("Interface\\" + iid2 + "\\TypeLib", "Version"), "2.0");
    EXPECT_FALSE(RegistryKeyExists("Interface\\" + std::string(kIidText)));
    EXPECT_TRUE(FileExists(Installed())) << "the installed document is version 2.0's";

    ASSERT_TRUE(AfxOleUnregisterTypeLib(kLibId, 2, 0, 0));
    // The library's key and the shared document go only now, with the last version that used them.
    EXPECT_FALSE(RegistryKeyExists("TypeLib\\" + std::string(kLibIdText)));
    EXPECT_FALSE(RegistryKeyExists("Interface\\" + iid2));
    EXPECT_FALSE(FileExists(Installed()));
}

TEST_F(TypeLibRegistrationTest, AnInterfaceThatAnotherLibraryRegisteredStays) {
    ASSERT_TRUE(AfxOleRegisterTypeLib(AfxGetInstanceHandle(), kLibId, WriteDocument("lib.xml", Document()).c_str()));
    // Hands the interface to another library by changing the identifier alone. "Version" still
    // says 1.0, so a removal that compared just the version would take the interface away.
    ASSERT_TRUE(zem::SetRegistryString("Interface\\" + std::string(kIidText) + "\\TypeLib", "",
                                       "{6A0FFEE0-1234-4ABC-8DEF-0123456789AB}"));
    // Succeeds all the same: an interface that now belongs to another library is passed over and
    // does not make the removal fail.
    ASSERT_TRUE(AfxOleUnregisterTypeLib(kLibId, 1, 0, 0));
    EXPECT_EQ(GetRegistryString("Interface\\" + std::string(kIidText) + "\\TypeLib"),
              "{6A0FFEE0-1234-4ABC-8DEF-0123456789AB}");
}

}  // namespace
