#pragma once
// Saved upgrade lists (text archives of serialization library version 3) written in
// tests, token by token, in the layout the program reads:
//   22 serialization::archive 3 0 0 0 0 <count> 0 1 3 1 0
//   0 <Data> <Id> 0 0 <Text1> ... <SourcePath> <FileName> <Force> 3
//   1 ...
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sl_test {

// Tokens separated by one space; strings as length, one space, raw bytes.
class ArchiveWriter {
public:
    ArchiveWriter& Number(int64_t value);
    ArchiveWriter& String(const std::string& bytes);
    ArchiveWriter& NewLine();  // the next token starts a new line
    const std::string& Text() const { return text_; }

private:
    void Separate();
    std::string text_;
    bool lineStart_ = true;
};

struct ArchivedBuffer {
    std::string data = "DATA";
    int32_t id = -1;
    std::string text1 = "AB", text2 = "CD", text3, addressText = "FA020000", text4 = "001";
    int dataTypeToken = 2;  // written as a number; the reader keeps its low byte
    std::string text5, payload = "PAYLOAD";
    bool invert = false;
    uint32_t payloadLength = 7;
    std::string sourcePath = "/src/image.pck";
    std::string fileName = "/src/image.pck";
    bool force = false;
};

struct ListArchive {
    std::string signature = "serialization::archive";
    unsigned version = 3;
    std::vector<ArchivedBuffer> buffers;
    // Items in list order: an index into `buffers`, or -1 for an empty item. A buffer
    // named again is written as a reference to its object identifier.
    std::vector<int> items;
    std::optional<uint64_t> statedCount;  // default: items.size()
};

std::string WriteListArchive(const ListArchive& archive);

}  // namespace sl_test
