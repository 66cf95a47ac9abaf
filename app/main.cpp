#include "framework/ui/winapp.h"
#include "res/resources.h"

int main(int argc, char** argv) {
    RegisterZemServerResources();
    return AfxWinMain(argc, argv);
}
