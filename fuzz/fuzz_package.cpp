// A package file picked by an operator: the package checks, the reader, and (for a
// package that reads) a rebuild that must read back to the same payload.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "upgrade_data/package_check.h"
#include "upgrade_data/rs232_header.h"

using namespace VelmarToolSet;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const PackageCheck check = CheckPackage(bytes);

    Rs232Header header;
    const bool read = header.ReadPackageBytes(bytes.data(), bytes.size());
    if (read != check.IsPackage()) std::abort();  // the reader and the checks must agree
    if (!read) return 0;
    if (header.Payload.size() != size - PackageLayout::kHeaderSize) std::abort();

    Rs232Header again;
    if (!again.ReadPackageBytes(header.BuildPackage(true, false))) std::abort();
    if (again.Payload != header.Payload || again.DataType != header.DataType) std::abort();
    return 0;
}
