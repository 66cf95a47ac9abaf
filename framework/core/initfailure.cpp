#include "framework/core/initfailure.h"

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

}  // namespace zem
