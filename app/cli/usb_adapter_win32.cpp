#include "app/cli/usb_adapter.h"

namespace cli {

// The port's USB identity lives in the device tree, reached only through the setup API by the
// port's interface; the log leaves these fields empty here for now.
UsbAdapter usbAdapterOf(const std::string&, const std::string&) {
  return {};
}

}  // namespace cli
