#pragma once
// Whole-file reading and the file error that the data code throws.
#include <ios>
#include <istream>
#include <string>

namespace VelmarToolSet {

// A std::ios_base::failure whose what() is exactly the given text (the library's own
// failure appends ": iostream error", which would change the system's fixed messages).
class FileFailure : public std::ios_base::failure {
public:
    explicit FileFailure(const std::string& text) : std::ios_base::failure(text), text_(text) {}
    const char* what() const noexcept override { return text_.c_str(); }

private:
    std::string text_;
};

// Message of the failure thrown when a file cannot be opened for reading.
extern const char* const kCannotOpenFileText;  // "error: Cannot Open File"

// The complete content of a file, read as bytes. Throws FileFailure
// "error: Cannot Open File" when it cannot be opened or read.
std::string ReadFileBytes(const std::string& path);

// Everything left in a stream, appended to `bytes`; false on a read error.
bool AppendStreamBytes(std::istream& in, std::string& bytes);

}  // namespace VelmarToolSet
