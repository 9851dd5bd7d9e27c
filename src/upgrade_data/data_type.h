#pragma once
#include <cstdint>
#include <string>

namespace VelmarToolSet {

constexpr uint8_t kDataTypeBooter = 6;
constexpr uint8_t kDataTypeSysconfig = 7;
constexpr uint8_t kDataTypeUnknown = 255;

// Number of the first table row named exactly `name` (case-sensitive), else 255.
uint8_t DataTypeFromName(const std::string& name);
// Table name of a data-type number, or "" for a number outside 0..15.
std::string DataTypeName(uint8_t type);

}  // namespace VelmarToolSet
