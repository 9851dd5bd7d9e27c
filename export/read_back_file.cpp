#include "export/read_back_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <ios>

#include "export/factory_data_text.h"
#include "upgrade_data/file_bytes.h"

namespace VelmarToolSet {

void SaveReadBackFile(ReadBackJob& job, size_t count, const std::string& path) {
    count = std::min(count, job.buffer.size());
    if (job.kind == ReadKind::Programs) {
        // Read-back data is no package: the parse fails and leaves the data as payload
        // beside the header fields the worker filled in.
        job.record.ReadPackageBytes(job.buffer.data(), count);
        job.record.WritePackageFile(path);
        return;
    }
    // The text writer puts CR LF itself, so the stream must not translate.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw FileFailure("Cannot create " + path + ": " + std::strerror(errno));
    WriteFactoryDataText(out, job.buffer.data(), count);
}

bool IsFactoryDataBlock(const ReadBackJob& job, size_t count) {
    count = std::min(count, job.buffer.size());
    return count >= sizeof kFactoryDataMagic &&
           std::memcmp(job.buffer.data(), kFactoryDataMagic, sizeof kFactoryDataMagic) == 0;
}

}  // namespace VelmarToolSet
