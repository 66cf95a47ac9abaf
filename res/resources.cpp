#include "res/resources.h"

#include <array>

#include "framework/core/stringtable.h"
#include "framework/ui/wndresources.h"
#include "res/connectionsdialog.h"
#include "res/embeddedpictures.h"
#include "res/resource.h"
#include "res/serverdialog.h"
#include "res/stringtable.h"
#include "res/typelibrary.h"
#include "res/version.h"

namespace {

// Kept in the binary, though no code reads it: this object file is always linked, as
// start-up calls RegisterZemServerResources.
[[gnu::used, gnu::section(".zemserver.version")]] constexpr auto kVersionSection =
    std::to_array(kZemServerVersionRecord);

}  // namespace

void RegisterZemServerResources() {
    AfxRegisterStrings(ZemServerStrings());
    AfxRegisterDialogTemplate(IDD_SERVER_DIALOG, &kServerDialogTemplate);
    AfxRegisterDialogTemplate(IDD_CONNECTIONS, &kConnectionsDialogTemplate);
    AfxRegisterBitmap(IDB_RUNNING, kRunningBitmap);
    AfxRegisterBitmap(IDB_STOPPED, kStoppedBitmap);
    AfxRegisterBitmap(IDB_BANNER, kBannerBitmap);
    AfxRegisterIcon(IDR_MAINFRAME, kMainFrameIcon);
    RegisterZemServerTypeLibrary();
}
