#pragma once
// Builds factory default data blocks (the receiver's little-endian table image that
// read-back copies out) field by field, for tests and the simulated sender.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace VelmarToolSet {

constexpr size_t kFactoryProgramTable = 17408;
constexpr size_t kFactoryProgramEntry = 30;

class FactoryBlockBuilder {
public:
    // A zero block of `size` bytes with the magic, the variant, no entries and
    // antenna_config -1.
    explicit FactoryBlockBuilder(size_t size, uint8_t variant = 2);

    FactoryBlockBuilder& Counts(uint8_t antennas, int32_t satellites, int32_t transponders, int32_t programs);
    FactoryBlockBuilder& AntennaConfig(int32_t config);
    FactoryBlockBuilder& Antenna(size_t i, uint16_t lnbLow, uint16_t lnbHigh, uint16_t switchFlags, uint8_t typeByte);
    FactoryBlockBuilder& Satellite(size_t i, const std::string& name, uint16_t lnbLow, uint16_t lnbHigh,
                                   uint16_t angleWord, uint16_t satelliteFlags);
    FactoryBlockBuilder& Transponder(size_t i, uint16_t frequency, uint16_t symbol, uint16_t flags, uint8_t satellite);

    struct Program {
        uint16_t serviceId, videoPid, audioPid, pcrPid, transponderWord, txtPid, flags;
        std::string name;
        uint8_t satellite, antenna;
    };
    FactoryBlockBuilder& AddProgram(size_t i, const Program& program);

    std::vector<uint8_t>& Bytes() { return bytes_; }
    std::string Text() const { return std::string(bytes_.begin(), bytes_.end()); }

private:
    FactoryBlockBuilder& U16(size_t at, uint16_t value);
    FactoryBlockBuilder& S32(size_t at, int32_t value);
    FactoryBlockBuilder& Name(size_t at, size_t width, const std::string& name);

    std::vector<uint8_t> bytes_;
};

}  // namespace VelmarToolSet
