#pragma once
// Dialog 102, the server control window.

#include "framework/dialogtemplate.h"

extern const DialogTemplate kServerDialogTemplate;
