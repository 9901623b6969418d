/*
 * Wraps the dynamic linker's open and close calls, keeping the caller's floating-point settings
 * out of reach of the library's initialisers.
 */
#include "platform/SharedLibrary.h"

#include "platform/FileSystem.h"

#include <QFile>

#include <dlfcn.h>
#include <fenv.h>

namespace sv::os {

void* LoadSharedLibrary(const QString& name) {
  if (name.isEmpty()) return nullptr;
  fenv_t saved;
  ::feholdexcept(&saved); // no floating-point trap while the library initialises
  // RTLD_LOCAL keeps its symbols from resolving references in libraries loaded later.
  void* library = ::dlopen(os::NativeName(name).constData(), RTLD_NOW | RTLD_LOCAL);
  ::fesetenv(&saved);
  return library;
}

void FreeSharedLibrary(void* library) {
  if (library) ::dlclose(library);
}

} // namespace sv::os
