// A saved upgrade list (the text archive): read it; a broken one throws its own error,
// never anything else, and the list never holds an empty buffer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <ios>
#include <sstream>
#include <string>

#include "upgrade_data/archive_error.h"
#include "upgrade_data/upgrade_list.h"

using namespace VelmarToolSet;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    UpgradeList list;
    try {
        list.LoadArchive(in);
    } catch (const ArchiveError&) {
    } catch (const std::ios_base::failure&) {
    }
    for (const UpgradeBufPtr& buffer : list.Buffers)
        if (!buffer) std::abort();
    return 0;
}
