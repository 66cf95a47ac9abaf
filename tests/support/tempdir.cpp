#include "tests/support/tempdir.h"

#include <filesystem>
#include <random>
#include <stdexcept>
#include <system_error>

namespace zemtest {

// A name picked at random and made with create_directory, which fails rather than take a
// folder that is already there, so that two tests never share one; only its owner may use
// it.
TempDir::TempDir() {
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) {
        throw std::runtime_error("no temporary folder: " + ec.message());
    }
    static thread_local std::minstd_rand pick(std::random_device{}());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path candidate = base / ("zemtest." + std::to_string(pick()));
        if (std::filesystem::create_directory(candidate, ec)) {
            m_path = candidate.generic_string();
            // Private, as a runtime folder must be for the toolkit.
            std::filesystem::permissions(candidate, std::filesystem::perms::owner_all, ec);
            return;
        }
    }
    throw std::runtime_error("cannot make a folder in " + base.string() + ": " + ec.message());
}

TempDir::~TempDir() {
    // With an error code remove_all reports failures without throwing from the destructor.
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

}  // namespace zemtest
