#pragma once
// The records file's default place on Windows, from the given local application data folder.
#include <string>

namespace records {

// <localAppData>\software-loader\records.sqlite, its last folder created if missing; "" when
// `localAppData` is empty or not absolute.
std::string DefaultRecordsPath(const std::string& localAppData);

}  // namespace records
