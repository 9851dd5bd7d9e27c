/*
 * Writes a table image in place: the constructor fills the header, and the entry setters find
 * their offset as table start plus index times entry size. The setters write with checked access,
 * so an entry beyond the block throws std::out_of_range. They return the builder for chaining and
 * may run in any order, but adding entries leaves the header's counts alone, so Counts has to be
 * called as well.
 */
#include "sim/factory_block_builder.h"

#include <algorithm>
#include <cstring>

namespace VelmarToolSet {

namespace {
// Satellite indexes must stay below 128: 32 + 128 * 20 = 2592, where the transponders begin.
constexpr size_t kSatelliteTable = 32, kSatelliteEntry = 20;
constexpr size_t kTransponderTable = 2592, kTransponderEntry = 12;
constexpr size_t kAntennaTable = 16384, kAntennaEntry = 10;
}  // namespace

// At least 32 bytes exist while the header is written, so a smaller size does not throw here; the
// final resize then cuts the block, and size 12 keeps just bytes 0 to 11.
FactoryBlockBuilder::FactoryBlockBuilder(size_t size, uint8_t variant) : bytes_(std::max<size_t>(size, 32), 0) {
    std::memcpy(bytes_.data(), "evileyes", 8);
    bytes_[10] = variant;
    S32(24, -1);
    bytes_.resize(size);
}

FactoryBlockBuilder& FactoryBlockBuilder::Counts(uint8_t antennas, int32_t satellites, int32_t transponders,
                                                 int32_t programs) {
    bytes_[11] = antennas;
    return S32(12, satellites).S32(16, transponders).S32(20, programs);
}

FactoryBlockBuilder& FactoryBlockBuilder::AntennaConfig(int32_t config) { return S32(24, config); }

FactoryBlockBuilder& FactoryBlockBuilder::Antenna(size_t i, uint16_t lnbLow, uint16_t lnbHigh, uint16_t switchFlags,
                                                  uint8_t typeByte) {
    const size_t at = kAntennaTable + i * kAntennaEntry;
    U16(at, lnbLow).U16(at + 2, lnbHigh).U16(at + 4, switchFlags);
    bytes_.at(at + 8) = typeByte;
    return *this;
}

FactoryBlockBuilder& FactoryBlockBuilder::Satellite(size_t i, const std::string& name, uint16_t lnbLow,
                                                    uint16_t lnbHigh, uint16_t angleWord, uint16_t satelliteFlags) {
    const size_t at = kSatelliteTable + i * kSatelliteEntry;
    return U16(at, lnbLow).U16(at + 2, lnbHigh).U16(at + 4, angleWord).U16(at + 8, satelliteFlags).Name(at + 10, 10, name);
}

FactoryBlockBuilder& FactoryBlockBuilder::Transponder(size_t i, uint16_t frequency, uint16_t symbol, uint16_t flags,
                                                      uint8_t satellite) {
    const size_t at = kTransponderTable + i * kTransponderEntry;
    U16(at, frequency).U16(at + 2, symbol).U16(at + 4, flags);
    bytes_.at(at + 6) = satellite;
    return *this;
}

FactoryBlockBuilder& FactoryBlockBuilder::AddProgram(size_t i, const Program& p) {
    const size_t at = kFactoryProgramTable + i * kFactoryProgramEntry;
    U16(at, p.serviceId).U16(at + 2, p.videoPid).U16(at + 4, p.audioPid).U16(at + 6, p.pcrPid);
    U16(at + 8, p.transponderWord).U16(at + 10, p.txtPid).U16(at + 12, p.flags).Name(at + 14, 14, p.name);
    bytes_.at(at + 28) = p.satellite;
    bytes_.at(at + 29) = p.antenna;
    return *this;
}

FactoryBlockBuilder& FactoryBlockBuilder::U16(size_t at, uint16_t value) {
    bytes_.at(at) = static_cast<uint8_t>(value);
    bytes_.at(at + 1) = static_cast<uint8_t>(value >> 8);
    return *this;
}

FactoryBlockBuilder& FactoryBlockBuilder::S32(size_t at, int32_t value) {
    // Going through unsigned keeps the shifts well defined for negative values: -1 becomes FF FF
    // FF FF.
    const auto v = static_cast<uint32_t>(value);
    for (size_t k = 0; k < 4; ++k) bytes_.at(at + k) = static_cast<uint8_t>(v >> (8 * k));
    return *this;
}

// Pads a short name with zeros and cuts a long one at `width`; a name that fills the field has no
// terminating zero.
FactoryBlockBuilder& FactoryBlockBuilder::Name(size_t at, size_t width, const std::string& name) {
    for (size_t k = 0; k < width; ++k) bytes_.at(at + k) = k < name.size() ? static_cast<uint8_t>(name[k]) : 0;
    return *this;
}

}  // namespace VelmarToolSet
