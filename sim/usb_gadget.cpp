/*
 * Takes a configfs gadget off the bus and puts it back by rewriting its UDC attribute. The
 * constructor settles which controller name to use, from the attribute itself or else from the
 * controllers folder, and Plug() writes that name. Unplug() keeps the name, so the two can
 * alternate, and the bound flag changes only after a write succeeded.
 */
#include "usb_gadget.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <system_error>

#include "unique_fd.h"

namespace devsim {

UsbGadget::UsbGadget(std::string folder, const std::string& controllers)
    : udc_file_(std::move(folder) + "/UDC") {
  UniqueFd fd(::open(udc_file_.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.Valid()) throw std::system_error(errno, std::generic_category(), "open " + udc_file_);
  char buf[256];
  ssize_t n = 0;
  do {
    n = ::read(fd.Get(), buf, sizeof buf);
  } while (n < 0 && errno == EINTR);
  if (n < 0) throw std::system_error(errno, std::generic_category(), "read " + udc_file_);
  controller_.assign(buf, static_cast<std::size_t>(n));
  // The attribute reads back with a newline: "abc\n" becomes "abc", and a lone "\n" becomes empty,
  // which means unbound.
  while (!controller_.empty() && (controller_.back() == '\n' || controller_.back() == ' ')) {
    controller_.pop_back();
  }
  bound_ = !controller_.empty();
  if (bound_) return;
  std::error_code ec;
  // Directory order is unspecified, so sorting makes the pick repeatable.
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(controllers, ec)) {
    names.insert(entry.path().filename().string());
  }
  if (names.empty()) {
    throw std::runtime_error("no USB device controller in " + controllers + " to bind " +
                             udc_file_ + " to");
  }
  controller_ = *names.begin();
}

// The kernel takes a newline alone as "unbind"; an empty write would not reach it at all.
bool UsbGadget::Unplug() {
  if (!WriteUdc("\n")) return false;
  bound_ = false;
  return true;
}

bool UsbGadget::Plug() {
  if (!WriteUdc(controller_ + "\n")) return false;
  bound_ = true;
  return true;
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
  // A short write sets no errno, so one is supplied for the caller.
  if (static_cast<std::size_t>(n) != text.size()) {
    errno = EIO;
    return false;
  }
  return true;
}

}  // namespace devsim
