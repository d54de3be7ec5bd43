/*
 * Finds the USB adapter behind a tty by climbing the sysfs device tree and reading small text
 * files there. A port name first becomes a device node through the port table, and the node's last
 * path component then picks the folder in the tty class. A lookup that fails gives empty fields.
 */
#include <charconv>
#include <filesystem>
#include <fstream>
#include <optional>

#include "link/posix/port_table.h"
#include "link/posix/usb_adapter_sysfs.h"

namespace serial {

namespace {

// A missing or unreadable file gives an empty string, so an adapter without a serial number simply
// has an empty one.
std::string firstLine(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

// ftdi_sio's latency_timer of the tty's USB serial port; it reads 1 while the low-latency
// request the link makes when it opens the port holds.
std::optional<int> latencyOf(const std::filesystem::path& portDevice) {
  std::error_code ec;
  const std::filesystem::path file = portDevice / "latency_timer";
  if (!std::filesystem::exists(file, ec)) return std::nullopt;
  const std::string text = firstLine(file);
  int ms = 0;
  // Empty or non-numeric text gives no value; "16" gives 16.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), ms);
  if (error != std::errc() || end == text.data()) return std::nullopt;
  return ms;
}

}  // namespace

UsbAdapter usbAdapterInSysfs(const std::string& node, const std::string& ttyClassFolder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const std::string kernelName = fs::path(node).filename().string();
  if (kernelName.empty()) return {};
  // The link must be resolved first, so that parent_path() climbs the real device tree and not the
  // class folder.
  const fs::path portDevice = fs::canonical(fs::path(ttyClassFolder) / kernelName / "device", ec);
  if (ec) return {};
  // From a folder such as 1-2/1-2:1.0/ttyUSB0 the climb passes the interface and stops at 1-2.
  // Going on would reach the hub, which has its own idVendor.
  for (fs::path at = portDevice; !at.empty() && at != at.root_path(); at = at.parent_path()) {
    if (fs::exists(at / "idVendor", ec) && fs::exists(at / "idProduct", ec)) {
      return {firstLine(at / "idVendor") + ":" + firstLine(at / "idProduct"),
              firstLine(at / "serial"), latencyOf(portDevice)};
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
