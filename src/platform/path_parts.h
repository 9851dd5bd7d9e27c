#pragma once
// Splitting a path by the separators of the system the program runs on: "/" on POSIX;
// "/" and "\" on Windows, where a drive's root ("C:\") is a folder of its own.
#include <cstddef>
#include <string>

namespace platform {

// Where the file name starts: just past the last separator, 0 when there is none.
size_t FileNameStart(const std::string& path);

// The folder of the file that `path` names: the path up to, not including, its last
// separator, but a root keeps it ("/", "C:\"); "." when the path names no folder.
std::string FolderOfFile(const std::string& path);

}  // namespace platform
