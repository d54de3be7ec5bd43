#include <windows.h>

#include "line/host_name.h"
#include "link/win32/wide_text.h"

namespace line {

// The name as the owner gave it, in whatever letters (a Cyrillic name arrives whole): the DNS
// host name, which Windows keeps in Unicode; the NetBIOS name where there is none.
std::string hostName() {
  for (const COMPUTER_NAME_FORMAT format : {ComputerNamePhysicalDnsHostname, ComputerNameNetBIOS}) {
    wchar_t name[256] = {};
    DWORD size = sizeof name / sizeof name[0];
    if (GetComputerNameExW(format, name, &size) && size > 0) {
      return serial::win32::utf8Of(std::wstring_view(name, size));
    }
  }
  return {};
}

}  // namespace line
