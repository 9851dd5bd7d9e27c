#pragma once
// What the system says about a records file before SQLite opens it, whose own words
// ("unable to open database file") do not tell an operator what to fix.
#include <string>

namespace platform {

bool FileExists(const std::string& path);

// The system's reason why no new file can be made in `folder`, or "" when nothing
// stands against it.
std::string WhyFolderRefusesNewFiles(const std::string& folder);

// The system's reason why the existing file `path` cannot be written, or "".
std::string WhyFileRefusesWrites(const std::string& path);

// Whether both paths lead to one existing file: the same name, another path to it, a
// symbolic or a hard link. False when either is not there.
bool SameFile(const std::string& a, const std::string& b);

// The first `count` bytes of the file at `path` (fewer when it is shorter); "" when it
// cannot be read.
std::string FileStart(const std::string& path, size_t count);

}  // namespace platform
