/*
 * Writes and reads the port as plain text, with no check that it is a number.
 */
#include "tests/support/storedport.h"

#include "framework/sys/registrystrings.h"
#include "server/portsetting.h"

namespace zemtest {

bool StorePort(const std::string& text) {
    return zem::SetRegistryString(kPortSettingKey, kPortSettingValue, text);
}

bool StorePort(int port) {
    return StorePort(std::to_string(port));
}

std::string StoredPort() {
    // A missing value and a stored empty text look the same to the caller.
    return zem::GetRegistryString(kPortSettingKey, kPortSettingValue).value_or("");
}

}  // namespace zemtest
