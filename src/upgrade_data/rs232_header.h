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
    // Texts must not contain white space (0x09..0x0D, 0x20): the package reader takes
    // each text field as a white-space-delimited word, so it could not read them back.
    void SetFields(const std::string& text1, const std::string& text2, const std::string& text3,
                   const std::string& addressText, const std::string& text4,
                   const std::string& dataTypeName, const std::string& text5);

    // Parses a whole package read from `in`. False when it is no package (too short,
    // wrong tag, header or payload CRC mismatch). Sets ForcedPackage first. The header
    // fields are set once tag and header CRC check, even if the payload CRC then fails;
    // Payload (the bytes behind the 82-byte header) only on success.
    bool ParsePackage(std::istream& in);
    // Payload := the whole file, then parses it; when that fails Payload keeps the whole
    // file. Throws std::ios_base::failure "error: Cannot Open File: <path>: <reason>".
    bool ReadPackageFile(const std::string& path);
    // Payload := the bytes, then parses them as ReadPackageFile does.
    bool ReadPackageBytes(const void* bytes, size_t count);
    // The same, taking over a byte string that the caller no longer needs.
    bool ReadPackageBytes(std::string bytes);

    // Header (tag "KYINFO") and Payload. The address is written bit-inverted with 0xFF
    // fill when useOwnInvert ? Invert : invert. Texts longer than their field are cut.
    std::string BuildPackage(bool useOwnInvert, bool invert) const;
    // Writes the package with the header's own inversion, replacing `path` only once it
    // is complete on disk; returns the file's size. Throws std::ios_base::failure when
    // the file cannot be created ("出错：无法打开输入文件: <path>: <reason>") or not be
    // written whole ("error: Cannot Write File: <path>: <reason>"); an old file at
    // `path` is then left as it was.
    size_t WritePackageFile(const std::string& path) const;

private:
    // Sets ForcedPackage and the header fields from a whole package; true when the tag
    // and both CRCs check. Leaves Payload alone.
    bool ParseHeader(const char* package, size_t size);
};

}  // namespace VelmarToolSet
