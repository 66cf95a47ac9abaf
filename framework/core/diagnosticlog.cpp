/*
 * Answers whether ZEMSERVER_LOG names a channel and writes whole lines to standard error. LogLine
 * consults no channel itself, so a caller that wants the filter must ask LogEnabled first.
 */
#include "framework/core/diagnosticlog.h"

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "framework/core/commalist.h"
#include "framework/core/executable.h"
#include "framework/core/wholefile.h"

namespace zem {

bool LogEnabled(const char* channel) {
    const char* value = std::getenv("ZEMSERVER_LOG");
    return value != nullptr && CommaListNames(value, channel);
}

void LogLine(const CString& line) {
    std::string text = AfxGetAppName().GetString();
    text += ": ";
    text += line.GetString();
    text += '\n';
    WriteAll(STDERR_FILENO, text);
}

}  // namespace zem
