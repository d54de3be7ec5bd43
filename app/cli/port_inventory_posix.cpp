/*
 * Builds the port list on POSIX: the port table supplies names and device paths, one checkPorts
 * call classifies all the paths together, and each status is then joined with its USB adapter's
 * details into an entry, in table order.
 */
#include "app/cli/port_inventory.h"
#include "link/posix/port_status.h"
#include "link/posix/port_table.h"
#include "link/usb_adapter.h"
#include "run/refusal_words.h"

namespace cli {

// The very classifier the claim uses, so that --list and --port never disagree; it opens no
// device.
std::vector<InventoryEntry> inventoryPorts() {
  const auto entries = serial::PortTable::fromEnvironment().entries();
  std::vector<std::string> paths;
  for (const auto& entry : entries) paths.push_back(entry.devicePath);
  const std::vector<serial::PortStatus> statuses = serial::checkPorts(paths);
  std::vector<InventoryEntry> out;
  // statuses[i] belongs to entries[i] only because paths was filled in this same order, so leaving
  // a port out above would shift the later ones.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const serial::PortStatus& s = statuses[i];
    const serial::UsbAdapter usb = serial::usbAdapterOf(entries[i].name, s.node);
    out.push_back(
        {entries[i].name, s.node, s.state,
         s.state == serial::PortState::Free ? std::string() : run::refusalDetail(s.refusal),
         run::visibilityNote(s.unseenProcesses, s.processesHidden), usb.latencyMs,
         usb.vendorProduct, usb.serial});
  }
  return out;
}

}  // namespace cli
