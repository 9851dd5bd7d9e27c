#pragma once
// What the system says about a records file before SQLite opens it, whose own words
// ("unable to open database file") do not tell an operator what to fix.
#include <string>

namespace records {

// The folder a file at `path` is in ("." for a bare name).
std::string FolderOfFile(const std::string& path);

bool FileExists(const std::string& path);

// The system's reason why no new file can be made in `folder`, or "" when nothing
// stands against it.
std::string WhyFolderRefusesNewFiles(const std::string& folder);

// The system's reason why the existing file `path` cannot be written, or "".
std::string WhyFileRefusesWrites(const std::string& path);

}  // namespace records
