#pragma once
// The one reading of the comma-separated lists the environment holds: the log's channels
// (ZEMSERVER_LOG) and the test hooks' failing steps (ZEMSERVER_FAIL_INIT).
//
// An item matches a name when the two are equal once blanks around the item are dropped,
// compared without regard to case (ASCII): "Connections, ole" names "connections" and
// "ole". Empty items are skipped, so "", "," and ",ole," are read as expected.

#include <string_view>

namespace zem {

inline bool CommaListNames(std::string_view list, std::string_view name) {
    constexpr auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    constexpr auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (true) {
        const std::size_t comma = list.find(',');
        std::string_view item = list.substr(0, comma);
        while (!item.empty() && blank(item.front())) {
            item.remove_prefix(1);
        }
        while (!item.empty() && blank(item.back())) {
            item.remove_suffix(1);
        }
        if (!item.empty() && item.size() == name.size()) {
            bool same = true;
            for (std::size_t i = 0; i < item.size() && same; ++i) {
                same = lower(item[i]) == lower(name[i]);
            }
            if (same) {
                return true;
            }
        }
        if (comma == std::string_view::npos) {
            return false;
        }
        list.remove_prefix(comma + 1);
    }
}

}  // namespace zem
