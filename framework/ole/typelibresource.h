#pragma once
// How a type library document (typelibdocument.h) becomes one of the program's resources,
// which AfxOleRegisterTypeLib (typelib.h) reads. Linux only: on Windows the library is
// compiled into the executable's resources instead (typelib_win32.cpp).

#include <string_view>

#include "framework/core/types.h"

// Adds type library nID to the program's resources (the resources call it once at
// start-up). The text is not copied: it must stay valid for the rest of the run.
void AfxRegisterTypeLibResource(UINT nID, std::string_view document);
