/*
 * Builds the text of a saved upgrade list in memory, token by token. WriteListArchive drives one
 * ArchiveWriter through signature, list header and items, while the writer's line-start flag
 * decides whether a token gets a leading space. Class headers are written once, at first use, so
 * the order of the calls is the format.
 */
#include "support/archive_writer.h"

#include <map>

namespace sl_test {

void ArchiveWriter::Separate() {
    if (!lineStart_) text_ += ' ';
    lineStart_ = false;
}

ArchiveWriter& ArchiveWriter::Number(int64_t value) {
    Separate();
    text_ += std::to_string(value);
    return *this;
}

ArchiveWriter& ArchiveWriter::String(const std::string& bytes) {
    Separate();
    // The length counts bytes and nothing is escaped, so spaces or newlines in the data need no
    // care: `AB` becomes `2 AB`.
    text_ += std::to_string(bytes.size());
    text_ += ' ';
    text_ += bytes;
    return *this;
}

ArchiveWriter& ArchiveWriter::NewLine() {
    text_ += '\n';
    lineStart_ = true;
    return *this;
}

std::string WriteListArchive(const ListArchive& archive) {
    ArchiveWriter w;
    w.String(archive.signature).Number(archive.version);
    w.Number(0).Number(0);  // list: tracking, version
    w.Number(0).Number(0);  // vector: tracking, version
    w.Number(static_cast<int64_t>(archive.statedCount.value_or(archive.items.size())));

    std::map<int, int64_t> objectIds;  // buffer index -> object identifier
    bool bufferClassWritten = false;
    bool headerClassWritten = false;
    for (size_t i = 0; i < archive.items.size(); ++i) {
        // Written before the first item even if that item is empty.
        if (i == 0) w.Number(0).Number(1);  // shared-pointer wrapper: tracking, version 1
        const int index = archive.items[i];
        if (index < 0) {
            w.Number(-1);
            continue;
        }
        w.Number(3);
        if (!bufferClassWritten) {
            w.Number(1).Number(0);  // UpgradeBuf_ID: tracked, version 0
            bufferClassWritten = true;
        }
        auto known = objectIds.find(index);
        if (known != objectIds.end()) {
            w.NewLine().Number(known->second);
            continue;
        }
        // Identifiers follow first appearance, not the buffer index: items 2, 0, 2 get 0, 1, 0.
        // The size is taken before the insertion, which would raise it.
        const int64_t id = static_cast<int64_t>(objectIds.size());
        objectIds[index] = id;
        const ArchivedBuffer& b = archive.buffers.at(static_cast<size_t>(index));
        w.NewLine().Number(id).String(b.data).Number(b.id);
        if (!headerClassWritten) {
            w.Number(0).Number(0);  // Rs232Header: tracking, version
            headerClassWritten = true;
        }
        w.String(b.text1).String(b.text2).String(b.text3).String(b.addressText).String(b.text4);
        w.Number(b.dataTypeToken).String(b.text5).String(b.payload).Number(b.invert ? 1 : 0);
        w.Number(b.payloadLength).String(b.sourcePath);
        w.String(b.fileName).Number(b.force ? 1 : 0);
    }
    return w.Text() + "\n";
}

}  // namespace sl_test
