#include "export/read_back_file.h"

#include <sstream>

#include "export/factory_data_text.h"
#include "platform/atomic_file_write.h"

namespace VelmarToolSet {

size_t SaveReadBackFile(const uint8_t* bytes, size_t count, Rs232Header& record, ReadBackFileKind kind,
                        const std::string& path) {
    if (kind == ReadBackFileKind::FactoryDataText) return SaveFactoryDataTextFile(bytes, count, path);
    // Read-back data is no package: the parse fails and leaves the data as payload
    // beside the header fields the worker filled in.
    record.ReadPackageBytes(bytes, count);
    return record.WritePackageFile(path);
}

size_t SaveFactoryDataTextFile(const uint8_t* block, size_t blockSize, const std::string& path) {
    // The text is a few megabytes at most: built whole in memory, it reaches the
    // disk in one checked write.
    std::ostringstream text;
    WriteFactoryDataText(text, block, blockSize);
    const std::string bytes = text.str();
    WriteFileAtomically(path, bytes, {"error: Cannot Create File", "error: Cannot Write File"});
    return bytes.size();
}

}  // namespace VelmarToolSet
