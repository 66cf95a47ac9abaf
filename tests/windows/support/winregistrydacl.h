#pragma once
// A registry key whose access list lets everyone read it but no one write it, for the
// length of a test: how a registration that cannot be written is made (Wine enforces key
// access lists).

#include <string>

#include "framework/core/platformapi.h"

namespace zemtest {

class ReadOnlyKey {
public:
    // root\path, which must exist.
    ReadOnlyKey(HKEY root, std::string path);
    // Gives the key an access list that refuses nothing again.
    ~ReadOnlyKey();
    ReadOnlyKey(const ReadOnlyKey&) = delete;
    ReadOnlyKey& operator=(const ReadOnlyKey&) = delete;

    bool Ok() const { return m_ok; }

private:
    HKEY m_root;
    std::string m_path;
    bool m_ok = false;
};

}  // namespace zemtest
