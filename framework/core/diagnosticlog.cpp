#include "framework/core/diagnosticlog.h"

#include <strings.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>

#include "framework/core/executable.h"
#include "framework/core/wholefile.h"

namespace zem {

bool LogEnabled(const char* channel) {
    const char* value = std::getenv("ZEMSERVER_LOG");
    if (value == nullptr) {
        return false;
    }
    const std::string_view wanted(channel);
    std::string_view rest(value);
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        std::string_view name = rest.substr(0, comma);
        while (!name.empty() && name.front() == ' ') {
            name.remove_prefix(1);
        }
        while (!name.empty() && name.back() == ' ') {
            name.remove_suffix(1);
        }
        if (name.size() == wanted.size() && ::strncasecmp(name.data(), wanted.data(), name.size()) == 0) {
            return true;
        }
        if (comma == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(comma + 1);
    }
    return false;
}

void LogLine(const CString& line) {
    std::string text = AfxGetAppName().GetString();
    text += ": ";
    text += line.GetString();
    text += '\n';
    WriteAll(STDERR_FILENO, text);
}

CString ErrorText(int nError) {
    return CString(std::generic_category().message(nError).c_str());
}

}  // namespace zem
