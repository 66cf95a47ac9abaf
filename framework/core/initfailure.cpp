#include "framework/core/initfailure.h"

#include <charconv>
#include <cstdlib>

namespace zem {

bool InitFailureRequested(std::string_view step) {
    const char* value = std::getenv("ZEMSERVER_FAIL_INIT");
    if (value == nullptr) {
        return false;
    }
    std::string_view list(value);
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        if (list.substr(0, comma) == step) {
            return true;
        }
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    }
    return false;
}

bool ThreadCreationRefused(int nRunning) {
    const char* value = std::getenv("ZEMSERVER_FAIL_THREAD");
    if (value == nullptr) {
        return false;
    }
    const std::string_view text(value);
    int limit = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), limit);
    if (ec != std::errc() || end != text.data() + text.size() || limit < 0) {
        return false;
    }
    return nRunning >= limit;
}

}  // namespace zem
