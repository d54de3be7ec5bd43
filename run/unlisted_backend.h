#pragma once

#include "link/forwarding_backend.h"

namespace run {

// The system's backend with listing left out. The command line names its ports, so the flow's
// start step (which lists the ports for the window's list) must not look at the others: on some
// systems looking means opening, and a sibling run may be claiming one of them at that moment.
class UnlistedBackend : public serial::ForwardingBackend {
 public:
  using ForwardingBackend::ForwardingBackend;
  std::vector<std::string> listFreePorts() override { return {}; }
};

}  // namespace run
