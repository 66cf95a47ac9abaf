#pragma once
// The program's window resources: dialog templates, bitmaps (BMP files) and icons (ICO
// files), each under its resource id. The resources register them once at
// start-up, before any window is made; the window layer finds them by id.
//
// Registered data is not copied: it must stay valid for the rest of the run (static data,
// as resources compiled into the executable are). Registering an id again replaces the
// earlier entry. Look-ups of ids never registered answer nullptr or an empty span.
// Safe to call from any thread.

#include <span>

#include "framework/core/types.h"
#include "framework/ui/dialogtemplate.h"

void AfxRegisterDialogTemplate(UINT nID, const DialogTemplate* pTemplate);
void AfxRegisterBitmap(UINT nID, std::span<const BYTE> bmpFile);
void AfxRegisterIcon(UINT nID, std::span<const BYTE> icoFile);

const DialogTemplate* AfxFindDialogTemplate(UINT nID);
std::span<const BYTE> AfxFindBitmap(UINT nID);
std::span<const BYTE> AfxFindIcon(UINT nID);
