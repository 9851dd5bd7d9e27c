#pragma once
// The one error for files that cannot be opened, read or written.
#include <ios>
#include <string>

namespace VelmarToolSet {

// A std::ios_base::failure whose what() is exactly the given text (the library's own
// failure appends ": iostream error", which would change the system's fixed messages in
// the operator's message box).
class FileFailure : public std::ios_base::failure {
public:
    explicit FileFailure(const std::string& text) : std::ios_base::failure(text), text_(text) {}
    const char* what() const noexcept override { return text_.c_str(); }

private:
    std::string text_;
};

}  // namespace VelmarToolSet
