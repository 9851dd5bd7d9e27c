/*
 * Asks Windows for the DNS host name in UTF-16 and converts the reported number of characters to
 * UTF-8.
 */
#include <windows.h>

#include "platform/windows_text.h"
#include "records/host_name.h"

namespace records {

std::string HostName() {
    wchar_t name[256] = {};
    DWORD length = sizeof name / sizeof name[0];
    if (!GetComputerNameExW(ComputerNameDnsHostname, name, &length)) return "";
    return platform::Utf8FromWide(name, length);
}

}  // namespace records
