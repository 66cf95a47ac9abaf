#include <chrono>

#include "app/usage.h"
#include "framework/sys/registrywait.h"
#include "framework/ui/winapp.h"
#include "res/resources.h"

int main(int argc, char** argv) {
    if (const auto answered = AnswerHelpOrVersion(argc, argv, stdout)) {
        return *answered;
    }
    if (const auto refused = RefuseBadPort(argc, argv, stderr)) {
        return *refused;
    }
    WarnAboutIgnoredSwitches(argc, argv);
    RegisterZemServerResources();
    // Store calls run on the window's thread: one that another program keeps locked must not
    // freeze the window or keep SIGINT and SIGTERM from ending the program for long.
    zem::SetStoreLockWait(std::chrono::seconds(1));
    return AfxWinMain(argc, argv);
}
