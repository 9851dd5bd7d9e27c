#pragma once
// std::cout that remembers why the standard output failed. What a command prints may be
// its result (records --format csv, --json), so output that did not reach its file or
// pipe, a full disk under a redirection, must fail the run with the system's reason.
#include <streambuf>
#include <string>

namespace cli {

class CheckedStandardOutput {
public:
    // std::cout writes through this object from now on.
    CheckedStandardOutput();
    ~CheckedStandardOutput();
    CheckedStandardOutput(const CheckedStandardOutput&) = delete;
    CheckedStandardOutput& operator=(const CheckedStandardOutput&) = delete;

    // Flushes std::cout; the system's reason for the first write that failed, or "" when
    // everything went out.
    std::string Finish();

private:
    class Buffer;
    Buffer* buffer_;
    std::streambuf* previous_;
};

}  // namespace cli
