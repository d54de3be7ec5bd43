#pragma once

#include <string>

namespace devsim {

// A USB gadget made through configfs (its folder, such as /sys/kernel/config/usb_gadget/a),
// bound to a USB device controller: the device side of a native USB device. Writing the
// gadget's UDC file takes it off the bus, as a device that resets does, and puts it back.
class UsbGadget {
 public:
  // Reads which controller the gadget is bound to now; one bound to none is for the first
  // controller in `controllers` (the system's /sys/class/udc), and Plug() puts it on the bus.
  // Throws std::system_error when the folder is no gadget, and std::runtime_error when it is
  // bound to nothing and there is no controller.
  explicit UsbGadget(std::string folder, const std::string& controllers = "/sys/class/udc");

  const std::string& controller() const { return controller_; }
  bool bound() const { return bound_; }

  // Both return false, with errno set, when the kernel refused.
  bool Unplug();
  bool Plug();

 private:
  bool WriteUdc(const std::string& text);

  std::string udc_file_;
  std::string controller_;
  bool bound_ = false;
};

}  // namespace devsim
