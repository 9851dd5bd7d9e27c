#pragma once
// Whole-file reading and the file error that the data code throws.
#include <istream>
#include <string>

#include "platform/file_failure.h"

namespace VelmarToolSet {

// Message of the failure thrown when a file cannot be opened for reading.
extern const char* const kCannotOpenFileText;  // "error: Cannot Open File"

// The complete content of a file, read as bytes. Throws FileFailure
// "error: Cannot Open File: <path>: <reason>" when it cannot be opened or read.
std::string ReadFileBytes(const std::string& path);

// Everything left in a stream, appended to `bytes`; false on a read error.
bool AppendStreamBytes(std::istream& in, std::string& bytes);

}  // namespace VelmarToolSet
