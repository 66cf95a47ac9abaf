#include "tests/support/files.h"

namespace zemtest {

bool MakeFifo(const std::string&) {
    return false;
}

std::string FileIdentity(const std::string&) {
    return "";
}

}  // namespace zemtest
