#include "app/usage.h"
#include "framework/ui/winapp.h"
#include "res/resources.h"

int main(int argc, char** argv) {
    if (const auto answered = AnswerHelpOrVersion(argc, argv, stdout)) {
        return *answered;
    }
    RegisterZemServerResources();
    return AfxWinMain(argc, argv);
}
