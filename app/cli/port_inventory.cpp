/*
 * Words one entry of the port list as a line for people or as a JSON object. The line leaves out
 * details that are empty and cleans outside text with terminalText; the JSON keeps each key, with
 * null for an empty detail, and escapes through run::jsonString.
 */
#include "app/cli/port_inventory.h"

#include "app/cli/terminal_text.h"
#include "run/outcome.h"

namespace cli {

std::string describe(const InventoryEntry& p) {
  // Node names and holders' command lines are other people's text.
  std::string line = p.port + "  " + terminalText(p.device) + "  " + serial::portStateWord(p.state);
  if (!p.detail.empty()) line += ": " + terminalText(p.detail);
  // Gathered apart so that brackets and comma appear only when needed: "(adapter latency timer 16
  // ms)" without USB data. A serial number without a USB id shows only in the JSON.
  std::string about;
  if (!p.usbId.empty()) {
    // The serial number is the device's own text.
    about = "USB " + terminalText(p.usbId);
    if (!p.usbSerial.empty()) about += " serial " + terminalText(p.usbSerial);
  }
  if (p.adapterLatencyMs) {
    if (!about.empty()) about += ", ";
    about += "adapter latency timer " + std::to_string(*p.adapterLatencyMs) + " ms";
  }
  if (!about.empty()) line += "  (" + about + ")";
  return line;
}

std::string toJson(const InventoryEntry& p) {
  return "{\"port\":" + run::jsonString(p.port) + ",\"device\":" + run::jsonString(p.device) +
         ",\"state\":" + run::jsonString(serial::portStateWord(p.state)) +
         ",\"detail\":" + (p.detail.empty() ? std::string("null") : run::jsonString(p.detail)) +
         ",\"usb_id\":" + (p.usbId.empty() ? std::string("null") : run::jsonString(p.usbId)) +
         ",\"usb_serial\":" +
         (p.usbSerial.empty() ? std::string("null") : run::jsonString(p.usbSerial)) +
         ",\"adapter_latency_ms\":" +
         (p.adapterLatencyMs ? std::to_string(*p.adapterLatencyMs) : std::string("null")) + "}";
}

}  // namespace cli
