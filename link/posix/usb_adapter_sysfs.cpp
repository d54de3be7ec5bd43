#include <filesystem>
#include <fstream>
#include <optional>

#include "link/posix/port_table.h"
#include "link/posix/usb_adapter_sysfs.h"

namespace serial {

namespace {

std::string firstLine(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

}  // namespace

UsbAdapter usbAdapterInSysfs(const std::string& node, const std::string& ttyClassFolder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const std::string kernelName = fs::path(node).filename().string();
  if (kernelName.empty()) return {};
  fs::path at = fs::canonical(fs::path(ttyClassFolder) / kernelName / "device", ec);
  if (ec) return {};
  for (; !at.empty() && at != at.root_path(); at = at.parent_path()) {
    if (fs::exists(at / "idVendor", ec) && fs::exists(at / "idProduct", ec)) {
      return {firstLine(at / "idVendor") + ":" + firstLine(at / "idProduct"),
              firstLine(at / "serial")};
    }
  }
  return {};
}

UsbAdapter usbAdapterOf(const std::string&, const std::string& node) {
  return usbAdapterInSysfs(node, "/sys/class/tty");
}

PortAdapter adapterBehindPort(const std::string& port) {
  const std::optional<std::string> path = PortTable::fromEnvironment().deviceFor(port);
  if (!path) return {};
  // The node as the claim names it: the table's link resolved.
  std::error_code ec;
  const std::string node = std::filesystem::canonical(*path, ec).string();
  if (ec) return {};
  return {node, usbAdapterOf(port, node)};
}

}  // namespace serial
