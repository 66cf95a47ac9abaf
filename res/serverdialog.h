#pragma once
// Dialog 102, the server control window.

#include "framework/ui/dialogtemplate.h"

extern const DialogTemplate kServerDialogTemplate;
