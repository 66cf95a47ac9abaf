#include "res/stringtable.h"

#include "framework/ui/wnd.h"
#include "res/helptext.h"
#include "res/resource.h"

const std::vector<std::pair<UINT, const char*>>& ZemServerStrings() {
    static const std::vector<std::pair<UINT, const char*>> strings{
        {IDP_OLE_INIT_FAILED, "OLE initialization failed.  Make sure that the OLE libraries are the correct version."},
        {IDP_SOCKETS_INIT_FAILED, "Windows sockets initialization failed."},
        {ID_HELP, kZemServerHelpText},
    };
    return strings;
}
