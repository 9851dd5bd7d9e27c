#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "upgrade_data/rs232_header.h"

namespace VelmarToolSet {

// One upgrade image: the complete package file and the header parsed from it.
// Never changed once loaded; shared read-only with the line workers.
class UpgradeBuf_ID {
public:
    std::string Data;       // the whole package file: 82-byte header, then the payload
    int32_t Id = -1;
    Rs232Header Header{false};
    std::string FileName;
    bool Force = false;

    // Loads a package file. False when it is no package; exceptions of
    // Rs232Header::ReadPackageFile pass through. Throws PackageLengthError for a package
    // whose length field claims more than its payload holds.
    bool LoadFromFile(const std::string& path);
};

using UpgradeBufPtr = std::shared_ptr<UpgradeBuf_ID>;

}  // namespace VelmarToolSet
