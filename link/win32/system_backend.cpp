/*
 * Creates the Win32 backend, which takes over `post`; the caller owns it.
 */
#include "link/system_backend.h"

#include "link/win32/win32_backend.h"

namespace serial {

std::unique_ptr<SerialBackend> systemBackend(PostToChainThread post) {
  return std::make_unique<Win32Backend>(std::move(post));
}

}  // namespace serial
