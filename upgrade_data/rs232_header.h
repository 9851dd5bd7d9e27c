#pragma once
// One package header with its payload. The 82-byte package layout:
//   0 tag(10) | 10 Text1(7) | 17 Text2(16) | 33 Text3(11) | 44 0 | 45 address(12)
//   57 Text4(3) | 60 0 | 61 DataType | 62 payload length BE | 66 payload CRC BE
//   70 Text5(8) | 78 CRC of bytes 0..77 | 82 payload
#include <atomic>
#include <cstdint>
#include <istream>
#include <string>

namespace VelmarToolSet {

// True while the package header parsed last carried the tag "DLDFDA": every image
// header is then sent as a forced header. Written on the GUI thread, read by workers.
extern std::atomic<bool> ForcedPackage;

class Rs232Header {
public:
    explicit Rs232Header(bool invert = false) : Invert(invert) {}

    std::string Text1;
    std::string Text2;
    std::string Text3;
    std::string AddressText;
    std::string Text4;
    uint8_t DataType = 0;
    std::string Text5;
    std::string Payload;
    bool Invert = false;
    uint32_t PayloadLength = 0;
    std::string SourcePath;

    // Throws std::invalid_argument "error argument length" / "error argument DataType".
    void SetFields(const std::string& text1, const std::string& text2, const std::string& text3,
                   const std::string& addressText, const std::string& text4,
                   const std::string& dataTypeName, const std::string& text5);

    // Parses a whole package read from `in`. False when it is no package (too short,
    // wrong tag, header or payload CRC mismatch). Sets ForcedPackage first.
    bool ParsePackage(std::istream& in);
    // Throws std::ios_base::failure "error: Cannot Open File".
    bool ReadPackageFile(const std::string& path);
    bool ReadPackageBytes(const void* bytes, size_t count);

    std::string BuildPackage(bool useOwnInvert, bool invert) const;
    // Throws std::ios_base::failure when the file cannot be created.
    void WritePackageFile(const std::string& path) const;
};

}  // namespace VelmarToolSet
