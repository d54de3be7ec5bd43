/*
 * Builds the list of ports by scanning a directory: either a folder of symbolic links or the
 * kernel's class directory. Both scans collect pairs of port number and entry, which one shared
 * step sorts and strips of duplicate numbers. A table object holds only its source and paths, so
 * each entries() or deviceFor() call scans again. A directory that cannot be read gives an empty
 * table, not an exception.
 */
#include "link/posix/port_table.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

#include "elements/ascii.h"
#include "link/port_name.h"
#include "link/posix/kernel_tty.h"

namespace serial {

namespace fs = std::filesystem;

namespace {

// The default naming: each kind of kernel device gets its own block of port numbers.
struct KernelRange {
  // The blocks must not overlap: ttyUSB ends at 33 + 64 - 1 = 96 and ttyACM starts at 97. A larger
  // count alone would give two devices one number, and ordered() would drop one of them.
  std::string_view prefix;
  int firstPort;
  int count;
};
constexpr KernelRange kKernelRanges[] = {
    {"ttyS", 1, 32},
    {"ttyUSB", 33, 64},
    {"ttyACM", 97, 64},
    {"ttyAMA", 161, 16},
};

// A decimal number without sign or leading zeros that is below `limit`; -1 otherwise.
int plainNumberBelow(std::string_view digits, int limit) {
  // At most three digits are accepted, so the sum below cannot overflow.
  if (digits.empty() || digits.size() > 3) return -1;
  if (digits.size() > 1 && digits[0] == '0') return -1;
  int value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value < limit ? value : -1;
}

std::string portName(int number) {
  return "COM" + std::to_string(number);
}

// Ascending port number; of two entries with one number the first by name is kept.
std::vector<PortTable::Entry> ordered(std::vector<std::pair<int, PortTable::Entry>> found) {
  // Entries with equal numbers are ordered by path, so the choice does not depend on the order in
  // which the directory lists them: "COM7" sorts before "com7" and wins.
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first < b.first : a.second.devicePath < b.second.devicePath;
  });
  std::vector<PortTable::Entry> out;
  // Zero is free as a start value because both scans skip entries numbered 0.
  int last = 0;
  for (auto& [number, entry] : found) {
    if (number == last) continue;
    last = number;
    out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace

int kernelDevicePortNumber(const std::string& kernelName) {
  const std::string_view name(kernelName);
  for (const KernelRange& range : kKernelRanges) {
    if (!name.starts_with(range.prefix)) continue;
    // The rest of the name must be a number within the block: "ttyUSB5" gives 33 + 5 = 38, while
    // "ttyUSB64" is out of range and "ttyUSBx" is no number, so both end at 0.
    const int index = plainNumberBelow(name.substr(range.prefix.size()), range.count);
    if (index >= 0) return range.firstPort + index;
  }
  return 0;
}

PortTable PortTable::fromEnvironment() {
  const char* folder = std::getenv("UPDATER_PORTS_DIR");
  // An empty variable counts as unset.
  if (folder != nullptr && *folder != '\0') return fromFolder(folder);
  return fromSysfs();
}

PortTable PortTable::fromFolder(std::string folder) {
  return PortTable(Source::Folder, std::move(folder), {});
}

PortTable PortTable::fromSysfs(std::string classRoot, std::string deviceDir) {
  return PortTable(Source::Sysfs, std::move(classRoot), std::move(deviceDir));
}

std::vector<PortTable::Entry> PortTable::entries() const {
  return source_ == Source::Folder ? folderEntries() : sysfsEntries();
}

std::optional<std::string> PortTable::deviceFor(const std::string& name) const {
  for (const Entry& entry : entries()) {
    if (elements::ascii::equalIgnoringCase(entry.name, name)) return entry.devicePath;
  }
  return std::nullopt;
}

std::vector<PortTable::Entry> PortTable::folderEntries() const {
  std::vector<std::pair<int, Entry>> found;
  std::error_code ec;
  // An error in the middle of the scan ends it, and the entries found so far are kept.
  for (fs::directory_iterator it(root_, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string fileName = it->path().filename().string();
    const int number = portNumber(fileName, PortNameRule::Strict);
    std::error_code typeError;
    // is_symlink does not follow the link, so one that leads nowhere is still listed and
    // checkPorts can say why it is unusable.
    if (number == 0 || !it->is_symlink(typeError) || typeError) continue;
    // The name is rebuilt from the number, while the path keeps the file's own spelling.
    found.push_back({number, Entry{portName(number), it->path().string()}});
  }
  return ordered(std::move(found));
}

std::vector<PortTable::Entry> PortTable::sysfsEntries() const {
  std::vector<std::pair<int, Entry>> found;
  std::error_code ec;
  for (fs::directory_iterator it(root_, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string kernelName = it->path().filename().string();
    const int number = kernelDevicePortNumber(kernelName);
    std::error_code driverError;
    // With an error code passed, a failed look counts as no driver and the entry is skipped.
    if (number == 0 || !fs::exists(it->path() / "device" / "driver", driverError)) continue;
    // The legacy slots the kernel keeps on every PC, with no UART in them.
    if (isEmptyUartSlot(it->path().string())) continue;
    // The class directory only supplies the kernel name; the path to open is put together from
    // deviceDir_, without a check that the node exists.
    found.push_back(
        {number, Entry{portName(number), (fs::path(deviceDir_) / kernelName).string()}});
  }
  return ordered(std::move(found));
}

}  // namespace serial
