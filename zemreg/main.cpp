// zemreg: the settings store from a shell.

#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "zemreg/commands.h"

namespace {

// Asks on the terminal that standard input is, and never when it is none.
class TerminalConfirmation : public zemreg::Confirmation {
public:
    bool CanAsk() const override { return ::isatty(STDIN_FILENO) == 1; }
    bool Ask(const std::string& question) override {
        std::cerr << question << " (Yes/No)? " << std::flush;
        std::string answer;
        return std::getline(std::cin, answer) && !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y');
    }
};

}  // namespace

int main(int argc, char** argv) {
    TerminalConfirmation confirmation;
    const int status = zemreg::Run(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr, confirmation);
    std::cout.flush();
    return std::cout ? status : 1;
}
