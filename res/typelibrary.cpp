/*
 * Hands the embedded type library document to the framework as text, viewing its bytes in place as
 * characters.
 */
#include "res/typelibrary.h"

#include <string_view>

#include "framework/ole/typelibresource.h"

void RegisterZemServerTypeLibrary() {
    AfxRegisterTypeLibResource(IDR_TYPELIB, std::string_view(reinterpret_cast<const char*>(kTypeLibraryDocument.data()),
                                                             kTypeLibraryDocument.size()));
}
