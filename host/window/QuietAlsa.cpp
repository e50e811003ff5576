// SPDX-License-Identifier: MIT
#include "host/window/QuietAlsa.h"
#ifdef __linux__
#include <dlfcn.h>
#endif

namespace host {

QuietAlsa::QuietAlsa() {
#ifdef __linux__
  library_ = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
  // Without the library or the symbol setHandler_ stays null, and both calls through it are
  // skipped.
  if (library_) setHandler_ = reinterpret_cast<SetHandler>(dlsym(library_, "snd_lib_error_set_handler"));
  if (setHandler_) setHandler_(&Drop);
#endif
}

QuietAlsa::~QuietAlsa() {
#ifdef __linux__
  // Comes before dlclose, as setHandler_ points into the library being let go.
  if (setHandler_) setHandler_(nullptr);  // ALSA's own again
  if (library_) dlclose(library_);
#endif
}

}  // namespace host
