#include "upgrade_data/data_type.h"

#include <array>

namespace VelmarToolSet {
namespace {

// Indexed by data-type number.
const std::array<const char*, 16> kDataTypeNames = {
    "Extend", "LOADER", "APP",        "DEBUGER",    "FONT",     "PROGRAMPARAM", "BOOTER", "SYSCONFIG",
    "IFRAME", "GUIRC",  "CA",         "SYSSETTING", "SYSINFOR", "EMAIL",        "SN",     "VELMAR CA",
};

}  // namespace

uint8_t DataTypeFromName(const std::string& name) {
    for (size_t i = 0; i < kDataTypeNames.size(); ++i) {
        if (name == kDataTypeNames[i]) return static_cast<uint8_t>(i);
    }
    return kDataTypeUnknown;
}

std::string DataTypeName(uint8_t type) {
    return type < kDataTypeNames.size() ? kDataTypeNames[type] : "";
}

}  // namespace VelmarToolSet
