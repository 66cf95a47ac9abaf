#pragma once
// The zemreg command line: query, add, delete, export and import on the settings store.

#include <iosfwd>
#include <string>
#include <vector>

namespace zemreg {

// What the commands ask before they replace or remove something without /f (or /y).
class Confirmation {
public:
    virtual ~Confirmation() = default;
    // Whether a user can be asked at all.
    virtual bool CanAsk() const = 0;
    // Asks question and answers whether the user said yes.
    virtual bool Ask(const std::string& question) = 0;
};

// Runs the command args (the arguments after the program's name). Output goes to out,
// messages to err, one line each. The exit status: 0 done, 1 the operation failed (a
// missing key or value, a store that cannot be read or written, a refused overwrite, a
// file that cannot be read or written or is no registry file), 2 a wrong command line.
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, Confirmation& confirmation);

// The usage text that /? and --help print.
const char* UsageText();

}  // namespace zemreg
