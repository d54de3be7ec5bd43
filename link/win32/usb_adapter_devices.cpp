#include "link/win32/usb_adapter_devices.h"

// The device API's headers need the base declarations first.
#include <windows.h>

#include <cfgmgr32.h>
#include <devguid.h>
#include <setupapi.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <utility>

#include "link/win32/port_listing.h"
#include "link/win32/wide_text.h"

namespace serial::win32 {

namespace {

// Enough steps up the device tree to pass from a port to the USB device that holds it: an FTDI
// port's parent is its adapter, a composite device's interface is one step below the device.
constexpr int kParentsRead = 3;

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// A device information set, destroyed with its owner.
class DeviceSet {
 public:
  explicit DeviceSet(HDEVINFO set) : set_(set) {}
  ~DeviceSet() {
    if (valid()) SetupDiDestroyDeviceInfoList(set_);
  }
  DeviceSet(const DeviceSet&) = delete;
  DeviceSet& operator=(const DeviceSet&) = delete;
  bool valid() const { return set_ != INVALID_HANDLE_VALUE; }
  HDEVINFO get() const { return set_; }

 private:
  HDEVINFO set_;
};

SP_DEVINFO_DATA noDevice() {
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  return device;
}

std::string instanceIdOf(HDEVINFO set, SP_DEVINFO_DATA& device) {
  wchar_t id[MAX_DEVICE_ID_LEN] = {};
  if (!SetupDiGetDeviceInstanceIdW(set, &device, id, MAX_DEVICE_ID_LEN, nullptr)) return {};
  return utf8Of(id);
}

// PortName and LatencyTimer from the device's own key; false when it names no port.
bool readParameters(HDEVINFO set, SP_DEVINFO_DATA& device, PortDevice& into) {
  const HKEY key =
      SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_QUERY_VALUE);
  if (key == INVALID_HANDLE_VALUE) return false;
  wchar_t name[64] = {};
  DWORD size = sizeof name;
  if (RegGetValueW(key, nullptr, L"PortName", RRF_RT_REG_SZ, nullptr, name, &size) ==
      ERROR_SUCCESS) {
    into.port = utf8Of(name);
  }
  DWORD ms = 0;
  size = sizeof ms;
  if (RegGetValueW(key, nullptr, L"LatencyTimer", RRF_RT_REG_DWORD, nullptr, &ms, &size) ==
      ERROR_SUCCESS) {
    into.latencyMs = static_cast<int>(ms);
  }
  RegCloseKey(key);
  return !into.port.empty();
}

// Calls `visit` with the device of each COM port interface in `set`.
template <class Visit>
void eachInterfaceDevice(HDEVINFO set, Visit visit) {
  SP_DEVICE_INTERFACE_DATA entry{};
  entry.cbSize = sizeof entry;
  for (DWORD i = 0;
       SetupDiEnumDeviceInterfaces(set, nullptr, &GUID_DEVINTERFACE_COMPORT, i, &entry); ++i) {
    DWORD size = 0;
    SetupDiGetDeviceInterfaceDetailW(set, &entry, nullptr, 0, &size, nullptr);
    if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) continue;
    // The detail begins with its size field and must be aligned as its structure is.
    std::vector<SP_DEVICE_INTERFACE_DETAIL_DATA_W> detail(
        size / sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W) + 1);
    detail[0].cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    SP_DEVINFO_DATA device = noDevice();
    if (SetupDiGetDeviceInterfaceDetailW(set, &entry, detail.data(), size, nullptr, &device)) {
      visit(device);
    }
  }
}

// "VID_0403&PID_6001" or "VID_0403+PID_6001+A50285BIA": "0403:6001", in lower case as sysfs
// gives it; empty for anything else.
std::string vendorProduct(const std::string& device) {
  const std::string u = upper(device);
  const auto vid = u.find("VID_");
  const auto pid = u.find("PID_");
  if (vid == std::string::npos || pid == std::string::npos || u.size() < vid + 8 ||
      u.size() < pid + 8) {
    return {};
  }
  std::string id = device.substr(vid + 4, 4) + ":" + device.substr(pid + 4, 4);
  for (char& c : id) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return id;
}

// An instance id's three parts: its bus, its device and the instance ("USB",
// "VID_0403&PID_6001", "A50285BI").
struct IdParts {
  std::string bus;
  std::string device;
  std::string instance;
};

std::optional<IdParts> partsOf(const std::string& id) {
  const auto first = id.find('\\');
  if (first == std::string::npos) return std::nullopt;
  const auto second = id.find('\\', first + 1);
  if (second == std::string::npos) return std::nullopt;
  return IdParts{upper(id.substr(0, first)), id.substr(first + 1, second - first - 1),
                 id.substr(second + 1)};
}

// A USB device as a whole, not one interface (&MI_nn) of a composite one.
bool wholeUsbDevice(const IdParts& p) {
  return p.bus == "USB" && !vendorProduct(p.device).empty() &&
         upper(p.device).find("&MI_") == std::string::npos;
}

bool wholeUsbDevice(const std::string& id) {
  const auto p = partsOf(id);
  return p && wholeUsbDevice(*p);
}

// A name the system made up holds '&'; a serial number holds none.
std::string serialIn(const std::string& name) {
  return name.find('&') == std::string::npos ? name : std::string{};
}

// The ids of the device's parents, nearest first, up to the first whole USB device or as far
// as the system names them.
void addParents(DEVINST node, std::vector<std::string>& ids) {
  for (int level = 0; level < kParentsRead && !wholeUsbDevice(ids.back()); ++level) {
    DEVINST parent = 0;
    wchar_t id[MAX_DEVICE_ID_LEN] = {};
    if (CM_Get_Parent(&parent, node, 0) != CR_SUCCESS ||
        CM_Get_Device_IDW(parent, id, MAX_DEVICE_ID_LEN, 0) != CR_SUCCESS) {
      return;
    }
    ids.push_back(utf8Of(id));
    node = parent;
  }
}

}  // namespace

std::vector<PortDevice> presentPortDevices() {
  std::vector<PortDevice> devices;
  std::set<std::string> taken;  // instance ids in upper case
  const auto add = [&](HDEVINFO set, SP_DEVINFO_DATA& device) {
    PortDevice found;
    const std::string id = instanceIdOf(set, device);
    if (id.empty() || !taken.insert(upper(id)).second) return;
    if (!readParameters(set, device, found)) return;
    found.ids.push_back(id);
    addParents(device.DevInst, found.ids);
    devices.push_back(std::move(found));
  };

  const DeviceSet active(SetupDiGetClassDevsW(&GUID_DEVINTERFACE_COMPORT, nullptr, nullptr,
                                              DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
  if (active.valid()) {
    eachInterfaceDevice(active.get(), [&](SP_DEVINFO_DATA& d) { add(active.get(), d); });
  }

  // A device that registered a COM port interface is present while the interface is active,
  // and was taken above if it is; every other one is left to the Ports class.
  const DeviceSet registered(
      SetupDiGetClassDevsW(&GUID_DEVINTERFACE_COMPORT, nullptr, nullptr, DIGCF_DEVICEINTERFACE));
  if (registered.valid()) {
    eachInterfaceDevice(registered.get(), [&](SP_DEVINFO_DATA& d) {
      const std::string id = instanceIdOf(registered.get(), d);
      if (!id.empty()) taken.insert(upper(id));
    });
  }
  const DeviceSet ports(
      SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT));
  if (ports.valid()) {
    SP_DEVINFO_DATA device = noDevice();
    for (DWORD i = 0; SetupDiEnumDeviceInfo(ports.get(), i, &device); ++i) add(ports.get(), device);
  }
  return devices;
}

UsbAdapter adapterOf(const PortDevice& device) {
  for (const std::string& id : device.ids) {
    const auto p = partsOf(id);
    if (p && wholeUsbDevice(*p)) {
      return {vendorProduct(p->device), serialIn(p->instance), device.latencyMs};
    }
  }
  if (device.ids.empty()) return {};
  const auto own = partsOf(device.ids.front());
  if (!own || vendorProduct(own->device).empty()) return {};
  if (own->bus == "FTDIBUS") {
    // VID_0403+PID_6001+A50285BIA: the adapter's serial number, then its port's letter.
    const std::string& name = own->device;
    const auto plus = name.rfind('+');
    const std::string serial = plus != std::string::npos && name.size() > plus + 2
                                   ? name.substr(plus + 1, name.size() - plus - 2)
                                   : std::string{};
    return {vendorProduct(name), serialIn(serial), device.latencyMs};
  }
  if (own->bus == "USB") return {vendorProduct(own->device), {}, device.latencyMs};
  return {};
}

AdapterTable::AdapterTable(ReadDevices read) : read_(std::move(read)) {}

void AdapterTable::listed(const std::vector<std::string>& ports) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (readFor_ == ports) {
    if (!portsUnnamed_ || readTwice_) return;
    readTwice_ = true;
  } else {
    readFor_ = ports;
    readTwice_ = false;
  }
  byPort_.clear();
  for (const PortDevice& device : read_()) {
    // Two present devices never share a port name; the first one read keeps it all the same.
    byPort_.emplace(upper(device.port), win32::adapterOf(device));
  }
  portsUnnamed_ = std::any_of(ports.begin(), ports.end(), [this](const std::string& port) {
    return byPort_.count(upper(port)) == 0;
  });
}

UsbAdapter AdapterTable::adapterOf(const std::string& port) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto found = byPort_.find(upper(port));
  return found == byPort_.end() ? UsbAdapter{} : found->second;
}

AdapterTable& systemAdapters() {
  static AdapterTable table(presentPortDevices);
  return table;
}

}  // namespace serial::win32

namespace serial {

// The ports the system lists are read on every lookup, which costs little; the devices only
// when that list has changed.
UsbAdapter usbAdapterOf(const std::string& port, const std::string&) {
  win32::AdapterTable& table = win32::systemAdapters();
  table.listed(win32::listPorts(HKEY_LOCAL_MACHINE, win32::kSerialCommKey));
  return table.adapterOf(port);
}

// The system names the adapter by the port's name; there is no node to read first.
PortAdapter adapterBehindPort(const std::string& port) {
  return {{}, usbAdapterOf(port, {})};
}

}  // namespace serial
