#include "upgrade_data/rs232_header.h"

#include <istream>
#include <stdexcept>

#include "platform/atomic_file_write.h"
#include "upgrade_data/crc32.h"
#include "upgrade_data/data_type.h"
#include "platform/file_bytes.h"
#include "upgrade_data/package_check.h"

namespace VelmarToolSet {

std::atomic<bool> ForcedPackage{false};

namespace {

// Text, then `fill` bytes up to the width. A longer text (possible only for fields set
// directly or from an archive) is cut so the header keeps its 82 bytes.
void PutField(std::string& out, const std::string& text, size_t width, char fill = '\0') {
    const size_t used = std::min(text.size(), width);
    out.append(text, 0, used);
    out.append(width - used, fill);
}

std::string Inverted(std::string bytes) {
    for (char& c : bytes) c = static_cast<char>(~c);
    return bytes;
}

}  // namespace

void Rs232Header::SetFields(const std::string& text1, const std::string& text2, const std::string& text3,
                            const std::string& addressText, const std::string& text4,
                            const std::string& dataTypeName, const std::string& text5) {
    if (text1.size() > 6 || text2.size() > 15 || text3.size() > 11 || addressText.size() > 11 ||
        text4.size() > 3 || text5.size() > 7) {
        throw std::invalid_argument("error argument length");
    }
    Text1 = text1;
    Text2 = text2;
    Text3 = text3;
    AddressText = addressText;
    Text4 = text4;
    DataType = DataTypeFromName(dataTypeName);
    if (DataType == kDataTypeUnknown) throw std::invalid_argument("error argument DataType");
    Text5 = text5;
}

bool Rs232Header::ParseHeader(const char* bytes, size_t size) {
    using namespace PackageLayout;
    ForcedPackage = false;
    const PackageCheck check = CheckPackage(bytes, size);
    if (!check.longEnough) return false;
    if (!check.tagKnown) return false;
    if (check.forcedTag) ForcedPackage = true;
    if (!check.HeaderCrcOk()) return false;

    // The text fields are read as consecutive tokens, as a stream reads words.
    size_t pos = kText1;
    Text1 = ReadHeaderToken(bytes, kHeaderSize, pos, kText1Width);
    Text2 = ReadHeaderToken(bytes, kHeaderSize, pos, kText2Width);
    Text3 = ReadHeaderToken(bytes, kHeaderSize, pos, kText3Width);

    // The address is either plain with 0x00 fill or wholly bit-inverted with 0xFF fill.
    std::string address(bytes + kAddress, kAddressWidth);
    if (IsAddressInverted(bytes)) address = Inverted(address);
    const size_t first = address.find_first_not_of('\0');
    AddressText = first == std::string::npos ? std::string() : address.substr(first, address.find('\0', first) - first);

    pos = kText4;
    Text4 = ReadHeaderToken(bytes, kHeaderSize, pos, kText4Width);
    DataType = static_cast<uint8_t>(bytes[kDataType]);
    PayloadLength = check.payloadLengthStated;
    return check.PayloadCrcOk();
}

bool Rs232Header::ParsePackage(std::istream& in) {
    std::string package;
    AppendStreamBytes(in, package);  // a read error leaves a short input, which is no package
    if (!ParseHeader(package.data(), package.size())) return false;
    package.erase(0, PackageLayout::kHeaderSize);
    Payload = std::move(package);
    return true;
}

bool Rs232Header::ReadPackageFile(const std::string& path) {
    std::string bytes = ReadFileBytes(path);
    SourcePath = path;
    return ReadPackageBytes(std::move(bytes));
}

bool Rs232Header::ReadPackageBytes(const void* bytes, size_t count) {
    const char* package = static_cast<const char*>(bytes);
    if (!ParseHeader(package, count)) {
        Payload.assign(package, count);  // the whole input, for callers that wrap it
        return false;
    }
    Payload.assign(package + PackageLayout::kHeaderSize, count - PackageLayout::kHeaderSize);
    return true;
}

bool Rs232Header::ReadPackageBytes(std::string bytes) {
    Payload = std::move(bytes);
    if (!ParseHeader(Payload.data(), Payload.size())) return false;  // Payload keeps the whole input
    Payload.erase(0, PackageLayout::kHeaderSize);
    return true;
}

std::string Rs232Header::BuildPackage(bool useOwnInvert, bool invert) const {
    using namespace PackageLayout;
    const bool invertAddress = useOwnInvert ? Invert : invert;
    std::string out;
    out.reserve(kHeaderSize + Payload.size());
    PutField(out, kNormalTag, kTagWidth);
    PutField(out, Text1, kText1Width);
    PutField(out, Text2, kText2Width);
    PutField(out, Text3, kText3Width);
    out.push_back('\0');
    if (invertAddress) {
        PutField(out, Inverted(AddressText), kAddressWidth, static_cast<char>(0xFF));
    } else {
        PutField(out, AddressText, kAddressWidth);
    }
    PutField(out, Text4, kText4Width);
    out.push_back('\0');
    out.push_back(static_cast<char>(DataType));
    PutBE32(out, static_cast<uint32_t>(Payload.size()));
    PutBE32(out, Crc32Mpeg2(Payload));
    PutField(out, Text5, kText5Width);
    PutBE32(out, Crc32Mpeg2(out.data(), kHeaderCrc));
    out += Payload;
    return out;
}

size_t Rs232Header::WritePackageFile(const std::string& path) const {
    const std::string package = BuildPackage(true, false);
    WriteFileAtomically(path, package, {"出错：无法打开输入文件", "error: Cannot Write File"});
    return package.size();
}

}  // namespace VelmarToolSet
