#pragma once
// ZemServer's type library (res/zemserver.xml), compiled in as type library resource 1.

#include <span>

#include "framework/core/types.h"

inline constexpr UINT IDR_TYPELIB = 1;

extern const std::span<const unsigned char> kTypeLibraryDocument;

// Adds the type library to the program's resources.
void RegisterZemServerTypeLibrary();
