#include "res/stringtable.h"

#include <string>

#include "framework/core/executable.h"
#include "framework/ui/wnd.h"
#include "res/resource.h"
#include "res/zemserverhelp.h"

const std::vector<std::pair<UINT, const char*>>& ZemServerStrings() {
    // Made once, for the program that runs, and kept for the rest of the run as the table
    // requires.
    static const std::string help = ZemServerHelpText(zem::ExecutablePath());
    static const std::vector<std::pair<UINT, const char*>> strings{
        {IDP_OLE_INIT_FAILED, "OLE initialization failed.  Make sure that the OLE libraries are the correct version."},
        {IDP_SOCKETS_INIT_FAILED, "Windows sockets initialization failed."},
        {ID_HELP, help.c_str()},
    };
    return strings;
}
