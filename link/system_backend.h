#pragma once

#include <functional>
#include <memory>

#include "link/chain_handover.h"
#include "link/serial_backend.h"

namespace serial {

// Makes a port's backend whose notifications go through `post`; one per port.
using BackendFactory = std::function<std::unique_ptr<SerialBackend>(PostToChainThread)>;

// The serial link of the system the program was built for (the build picks the one source
// that defines it): on Linux over the port table the environment names, on Windows over the
// system's COM ports.
std::unique_ptr<SerialBackend> systemBackend(PostToChainThread post);

}  // namespace serial
