#pragma once
// Dialog 104, the Connections window.

#include "framework/ui/dialogtemplate.h"

extern const DialogTemplate kConnectionsDialogTemplate;
