#include "upgrade_data/upgrade_buf.h"

#include "platform/file_bytes.h"
#include "upgrade_data/package_check.h"

namespace VelmarToolSet {

bool UpgradeBuf_ID::LoadFromFile(const std::string& path) {
    // One read serves both the header and Data, so the two always describe the same bytes.
    std::string file = ReadFileBytes(path);
    Header.SourcePath = path;
    if (!Header.ReadPackageBytes(file.data(), file.size())) return false;
    const std::string lengthProblem = PackageLengthProblem(Header.PayloadLength, Header.Payload.size());
    if (!lengthProblem.empty()) throw PackageLengthError("Broken package " + path + ": " + lengthProblem);
    FileName = path;
    Data = std::move(file);

    // The header sent to a receiver carries the plain address text. The header CRC at
    // offset 78 is left as it is: it is not sent.
    if (IsAddressInverted(Data.data())) RestoreInvertedAddress(&Data[0]);
    return true;
}

}  // namespace VelmarToolSet
