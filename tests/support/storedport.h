#pragma once
// The server's port setting as tests write and read it: in the store that
// ZEMSERVER_REGISTRY names now, under the product's own key and value names.

#include <string>

namespace zemtest {

// Stores text as the setting, also text that is no number; false when the store could not
// be written.
bool StorePort(const std::string& text);
bool StorePort(int port);

// The setting's text; "" when none is stored.
std::string StoredPort();

}  // namespace zemtest
