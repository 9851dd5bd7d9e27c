#pragma once
// The open-files limit in a failure's text, on Linux.
#include <string>

namespace platform {

// "too many open files (limit N)" for EMFILE and ENFILE, N this process's soft limit;
// "" for any other error.
std::string TooManyOpenFilesText(int error);

}  // namespace platform
