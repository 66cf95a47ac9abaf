// ZemServer's resources on Windows. The bitmaps, the icon, the version record and the
// manifest are resources of the executable itself (zemserver.rc, generated from res/ by the
// build), which the window layer loads through the platform; what start-up registers is
// the string table and the dialog template, which the window layer turns into the dialog
// manager's own template when the dialog opens.

#include "framework/core/stringtable.h"
#include "framework/ui/wndresources.h"
#include "res/connectionsdialog.h"
#include "res/resource.h"
#include "res/resources.h"
#include "res/serverdialog.h"
#include "res/stringtable.h"

void RegisterZemServerResources() {
    AfxRegisterStrings(ZemServerStrings());
    AfxRegisterDialogTemplate(IDD_SERVER_DIALOG, &kServerDialogTemplate);
    AfxRegisterDialogTemplate(IDD_CONNECTIONS, &kConnectionsDialogTemplate);
}
