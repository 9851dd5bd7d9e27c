#include "export/read_back_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <ios>

#include "export/factory_data_text.h"
#include "upgrade_data/file_bytes.h"

namespace VelmarToolSet {

void SaveReadBackFile(const uint8_t* bytes, size_t count, Rs232Header& record, ReadBackFileKind kind,
                      const std::string& path) {
    if (kind == ReadBackFileKind::Package) {
        // Read-back data is no package: the parse fails and leaves the data as payload
        // beside the header fields the worker filled in.
        record.ReadPackageBytes(bytes, count);
        record.WritePackageFile(path);
        return;
    }
    // The text writer puts CR LF itself, so the stream must not translate.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw FileFailure("Cannot create " + path + ": " + std::strerror(errno));
    WriteFactoryDataText(out, bytes, count);
}

}  // namespace VelmarToolSet
