// The type-library document parser on any text: a document it accepts names a valid bus
// interface whose short name is its last element.

#include "framework/ole/oleregistration.h"
#include "framework/ole/typelibdocument.h"
#include "tests/fuzz/fuzzcheck.h"

using zemtest::FuzzCheck;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto document = zem::ParseTypeLibDocument(text);
    if (!document) {
        return 0;
    }
    FuzzCheck(zem::IsValidProgId(document->interfaceName), "the interface name is a bus name");
    const std::string shortName = document->InterfaceShortName();
    FuzzCheck(!shortName.empty(), "the short name is not empty");
    const std::string& full = document->interfaceName;
    FuzzCheck(full.size() > shortName.size() &&
                  full.compare(full.size() - shortName.size(), shortName.size(), shortName) == 0 &&
                  full[full.size() - shortName.size() - 1] == '.',
              "the short name is the last element");
    FuzzCheck(!document->libraryName.empty(), "the library has a name");
    return 0;
}
