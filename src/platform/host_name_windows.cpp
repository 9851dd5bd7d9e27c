#include "platform/windows_text.h"
#include "platform/host_name.h"

namespace platform {

std::string HostName() {
    DWORD length = 0;
    GetComputerNameExW(ComputerNameDnsHostname, nullptr, &length);
    if (length == 0) return {};
    std::wstring name(length, L'\0');
    if (!GetComputerNameExW(ComputerNameDnsHostname, name.data(), &length)) return {};
    name.resize(length);
    return platform::Utf8FromWide(name);
}

}  // namespace platform
