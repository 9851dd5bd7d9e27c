#pragma once
// The one error for files that cannot be opened, read or written.
#include <ios>
#include <string>
#include <system_error>

namespace VelmarToolSet {

// A std::ios_base::failure whose what() is exactly the given text (the library's own
// failure appends ": iostream error", which would change the system's fixed messages in
// the operator's message box).
class FileFailure : public std::ios_base::failure {
public:
    explicit FileFailure(const std::string& text) : std::ios_base::failure(text), text_(text) {}
    // "<text>: <path>: <the system's reason>", e.g.
    // "error: Cannot Write File: /data/out.bin: No space left on device".
    FileFailure(const std::string& text, const std::string& path, int errorNumber)
        : FileFailure(text, path, std::generic_category().message(errorNumber)) {}
    // The same with the reason in the system's words (Windows: its text for the error code).
    FileFailure(const std::string& text, const std::string& path, const std::string& reason)
        : FileFailure(text + ": " + path + ": " + reason) {
        path_ = path;
        reason_ = reason;
    }
    const char* what() const noexcept override { return text_.c_str(); }

    // The file and the system's reason; empty when the failure was made from a text alone.
    const std::string& Path() const { return path_; }
    const std::string& Reason() const { return reason_; }

private:
    std::string text_;
    std::string path_;
    std::string reason_;
};

}  // namespace VelmarToolSet
