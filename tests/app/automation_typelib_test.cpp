// The type library compiled into the program describes the identifiers the code uses.

#include <gtest/gtest.h>

#include <string>

#include "framework/core/guid.h"
#include "framework/ole/typelibdocument.h"
#include "res/guids.h"
#include "res/typelibrary.h"

namespace {

TEST(TypeLibraryResourceTest, DescribesZemServerWithTheProgramsIdentifiers) {
    // The length is passed explicitly, so the text does not depend on a terminating zero after the
    // embedded bytes.
    const std::string text(reinterpret_cast<const char*>(kTypeLibraryDocument.data()), kTypeLibraryDocument.size());
    const auto doc = zem::ParseTypeLibDocument(text);
    ASSERT_TRUE(doc.has_value());
    EXPECT_EQ(doc->libraryName, "ZemServer");
    EXPECT_EQ(doc->libraryId, LIBID_ZemServer);
    EXPECT_EQ(doc->majorVersion, 1);
    EXPECT_EQ(doc->minorVersion, 0);
    EXPECT_EQ(doc->interfaceName, "ZemServer.IZemServer");
    EXPECT_EQ(doc->interfaceId, IID_IZemServer);
    // The class annotations are searched for in the raw text, so attribute order, spacing and the
    // spelling of the GUID must match exactly, not just the meaning.
    EXPECT_NE(text.find("<annotation name=\"ZemServer.TypeLib.ClassId\" value=\"" + zem::GuidToString(CLSID_ZemServer) +
                        "\"/>"),
              std::string::npos);
    EXPECT_NE(text.find("<annotation name=\"ZemServer.TypeLib.CoClass\" value=\"ZemServer\"/>"), std::string::npos);
    // The interface has no members.
    EXPECT_EQ(text.find("<method"), std::string::npos);
    // An opening "<property" without its closing bracket matches the tag whatever attributes
    // follow it.
    EXPECT_EQ(text.find("<property"), std::string::npos);
}

}  // namespace
