#include "records/records_location.h"

namespace records {

std::optional<std::string> ResolveRecordsPath(const std::string& recordsOption, bool noRecords) {
    if (noRecords) return std::nullopt;
    if (!recordsOption.empty()) return recordsOption;
    std::string path = UserRecordsPath();
    if (path.empty()) return std::nullopt;
    return path;
}

}  // namespace records
