/*
 * Each call reads the port table from the environment again and gives the new backend its own copy
 * of the result.
 */
#include "link/system_backend.h"

#include "link/posix/port_table.h"
#include "link/posix/posix_backend.h"

namespace serial {

std::unique_ptr<SerialBackend> systemBackend(PostToChainThread post) {
  return std::make_unique<PosixBackend>(PortTable::fromEnvironment(), std::move(post));
}

}  // namespace serial
