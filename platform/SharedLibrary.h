#pragma once
// Loading shared libraries at run time.

#include <QString>

namespace sv::os {

// Loads a shared library by file name or path (searched as the dynamic linker does) with every symbol bound
// at once; null when it cannot be loaded. The floating-point environment is the same after the call as
// before, whatever the library's initialisation does to it.
void* LoadSharedLibrary(const QString& name);
// Releases a library loaded by LoadSharedLibrary; null is ignored.
void FreeSharedLibrary(void* library);

} // namespace sv::os
