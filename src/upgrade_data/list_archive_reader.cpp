// Reader of the saved upgrade list: a text archive of serialization library version 3.
//
//   22 serialization::archive <version 0..3>
//   <list: tracking version> <vector: tracking version> <count>
//   items: [wrapper: tracking version]   (before the first item only)
//          <pointer class: -1 empty | 3>  [buffer class: tracking version]  (first non-empty item)
//          [object id]                    (when the buffer class is tracked)
//          buffer data, unless the id names a buffer read before
//   buffer: Data Id [header: tracking version] (first header only)
//           Text1 Text2 Text3 AddressText Text4 DataType Text5 Payload Invert PayloadLength SourcePath
//           FileName Force
//
// Numbers are decimal tokens after white space; a string is its length, one separating
// byte and that many raw bytes. The whole file is read into memory first, so every
// length is checked against the bytes that are really there.
#include <cstdint>
#include <limits>
#include <string>

#include "upgrade_data/archive_error.h"
#include "platform/file_bytes.h"
#include "upgrade_data/upgrade_list.h"

namespace VelmarToolSet {
namespace {

constexpr unsigned kNewestLibraryVersion = 3;
constexpr int64_t kNullPointerClass = -1;
constexpr int64_t kBufferPointerClass = 3;

class ArchiveTokens {
public:
    ArchiveTokens(const char* bytes, size_t size) : bytes_(bytes), size_(size) {}

    size_t Remaining() const { return size_ - pos_; }

    int64_t Signed(int64_t min, int64_t max) {
        SkipWhiteSpace();
        if (pos_ < size_ && bytes_[pos_] == '-') {
            ++pos_;
            const uint64_t magnitude = Digits(uint64_t(-(min + 1)) + 1);
            return magnitude == 0 ? 0 : -static_cast<int64_t>(magnitude - 1) - 1;
        }
        return static_cast<int64_t>(Digits(uint64_t(max)));
    }

    uint64_t Unsigned(uint64_t max) {
        SkipWhiteSpace();
        return Digits(max);
    }

    bool Bool() {
        const uint64_t value = Unsigned(1);
        return value == 1;
    }

    // A string whose stated length exceeds what the file still holds cannot be read.
    std::string String() {
        const uint64_t length = Unsigned(std::numeric_limits<uint64_t>::max());
        if (length == 0) return std::string();
        if (Remaining() < 1 || length > Remaining() - 1) throw ArchiveError("stream error");
        ++pos_;  // the one separating byte
        std::string text(bytes_ + pos_, static_cast<size_t>(length));
        pos_ += static_cast<size_t>(length);
        return text;
    }

private:
    void SkipWhiteSpace() {
        while (pos_ < size_ && (bytes_[pos_] == ' ' || (bytes_[pos_] >= '\t' && bytes_[pos_] <= '\r'))) ++pos_;
    }

    // At least one decimal digit, the value not above max.
    uint64_t Digits(uint64_t max) {
        const size_t begin = pos_;
        uint64_t value = 0;
        while (pos_ < size_ && bytes_[pos_] >= '0' && bytes_[pos_] <= '9') {
            const unsigned digit = static_cast<unsigned>(bytes_[pos_] - '0');
            if (value > (max - digit) / 10) throw ArchiveError("stream error");
            value = value * 10 + digit;
            ++pos_;
        }
        if (pos_ == begin) throw ArchiveError("stream error");
        return value;
    }

    const char* bytes_;
    size_t size_;
    size_t pos_ = 0;
};

class ListArchiveReader {
public:
    ListArchiveReader(const std::string& archive, std::vector<UpgradeBufPtr>& buffers)
        : tokens_(archive.data(), archive.size()), buffers_(buffers) {}

    // Fills `buffers` (emptied once the count is reached); throws ArchiveError.
    void Read() {
        ReadSignatureAndVersion();
        UntrackedPreamble();  // the list
        UntrackedPreamble();  // its buffer vector
        buffers_.clear();
        const uint64_t count = tokens_.Unsigned(std::numeric_limits<uint64_t>::max());
        // Every item takes at least one byte, so a larger count is a lie; reserve only a
        // little, the vector grows as items really arrive.
        if (count > tokens_.Remaining()) throw ArchiveError("item count too large");
        buffers_.reserve(static_cast<size_t>(std::min<uint64_t>(count, 1024)));
        for (uint64_t i = 0; i < count; ++i) {
            if (i == 0) UntrackedPreamble();  // the shared-pointer wrapper
            ReadItem();
        }
    }

private:
    void ReadSignatureAndVersion() {
        std::string signature;
        try {
            signature = tokens_.String();
        } catch (const ArchiveError&) {
            throw ArchiveError("invalid signature");
        }
        if (signature != "serialization::archive") throw ArchiveError("invalid signature");
        const uint64_t version = tokens_.Unsigned(std::numeric_limits<uint64_t>::max());
        if (version > kNewestLibraryVersion) throw ArchiveError("unsupported version");
    }

    // Tracking flag and class version of a class whose objects carry no identifier.
    void UntrackedPreamble() {
        if (tokens_.Bool()) throw ArchiveError("stream error");
        tokens_.Unsigned(std::numeric_limits<uint32_t>::max());
    }

    void ReadItem() {
        const int64_t pointerClass = tokens_.Signed(std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max());
        // Every user of a list dereferences its items, so an empty item is left out.
        if (pointerClass == kNullPointerClass) return;
        if (pointerClass != kBufferPointerClass) throw ArchiveError("stream error");
        if (!bufferClassSeen_) {
            bufferClassSeen_ = true;
            buffersTracked_ = tokens_.Bool();
            tokens_.Unsigned(std::numeric_limits<uint32_t>::max());
        }
        if (buffersTracked_) {
            const uint64_t id = tokens_.Unsigned(std::numeric_limits<uint32_t>::max());
            if (id < objects_.size()) {  // names a buffer read before: share it
                buffers_.push_back(objects_[static_cast<size_t>(id)]);
                return;
            }
            if (id > objects_.size()) throw ArchiveError("stream error");  // not read yet
        }
        auto buffer = std::make_shared<UpgradeBuf_ID>();
        ReadBuffer(*buffer);
        objects_.push_back(buffer);
        buffers_.push_back(std::move(buffer));
    }

    void ReadBuffer(UpgradeBuf_ID& buffer) {
        buffer.Data = tokens_.String();
        buffer.Id = static_cast<int32_t>(
            tokens_.Signed(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
        if (!headerClassSeen_) {
            headerClassSeen_ = true;
            UntrackedPreamble();
        }
        ReadHeader(buffer.Header);
        buffer.FileName = tokens_.String();
        buffer.Force = tokens_.Bool();
    }

    void ReadHeader(Rs232Header& header) {
        header.Text1 = tokens_.String();
        header.Text2 = tokens_.String();
        header.Text3 = tokens_.String();
        header.AddressText = tokens_.String();
        header.Text4 = tokens_.String();
        // A character travels as a 16-bit integer; the low byte is kept.
        header.DataType = static_cast<uint8_t>(tokens_.Signed(std::numeric_limits<int16_t>::min(),
                                                              std::numeric_limits<uint16_t>::max()));
        header.Text5 = tokens_.String();
        header.Payload = tokens_.String();
        header.Invert = tokens_.Bool();
        header.PayloadLength = static_cast<uint32_t>(tokens_.Unsigned(std::numeric_limits<uint32_t>::max()));
        header.SourcePath = tokens_.String();
    }

    ArchiveTokens tokens_;
    std::vector<UpgradeBufPtr>& buffers_;
    std::vector<UpgradeBufPtr> objects_;  // buffers in order of their object identifiers
    bool bufferClassSeen_ = false;
    bool buffersTracked_ = false;
    bool headerClassSeen_ = false;
};

}  // namespace

void UpgradeList::LoadArchive(std::istream& in) {
    std::string archive;
    if (!AppendStreamBytes(in, archive)) throw ArchiveError("stream error");
    ListArchiveReader(archive, Buffers).Read();
    NotifyChanged();
}

void UpgradeList::LoadArchiveFile(const std::string& path) {
    const std::string archive = ReadFileBytes(path);
    ListArchiveReader(archive, Buffers).Read();
    NotifyChanged();
}

}  // namespace VelmarToolSet
