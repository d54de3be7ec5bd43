#include "usb_gadget.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "unique_fd.h"

namespace devsim {

UsbGadget::UsbGadget(std::string folder) : udc_file_(std::move(folder) + "/UDC") {
  UniqueFd fd(::open(udc_file_.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.Valid()) throw std::system_error(errno, std::generic_category(), "open " + udc_file_);
  char buf[256];
  ssize_t n = 0;
  do {
    n = ::read(fd.Get(), buf, sizeof buf);
  } while (n < 0 && errno == EINTR);
  if (n < 0) throw std::system_error(errno, std::generic_category(), "read " + udc_file_);
  controller_.assign(buf, static_cast<std::size_t>(n));
  while (!controller_.empty() && (controller_.back() == '\n' || controller_.back() == ' ')) {
    controller_.pop_back();
  }
  if (controller_.empty()) {
    throw std::runtime_error(udc_file_ + " names no USB device controller: bind the gadget first");
  }
}

// The kernel takes a newline alone as "unbind"; an empty write would not reach it at all.
bool UsbGadget::Unplug() {
  return WriteUdc("\n");
}

bool UsbGadget::Plug() {
  return WriteUdc(controller_ + "\n");
}

bool UsbGadget::WriteUdc(const std::string& text) {
  // One write: configfs takes an attribute's whole value in a single store.
  UniqueFd fd(::open(udc_file_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
  if (!fd.Valid()) return false;
  ssize_t n = 0;
  do {
    n = ::write(fd.Get(), text.data(), text.size());
  } while (n < 0 && errno == EINTR);
  if (n < 0) return false;
  if (static_cast<std::size_t>(n) != text.size()) {
    errno = EIO;
    return false;
  }
  return true;
}

}  // namespace devsim
