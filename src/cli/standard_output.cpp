#include "cli/standard_output.h"

#include <iostream>

#include "cli/console.h"

namespace cli {

// Writes to standard output and keeps the error of the first write that failed; the bytes
// of a failed write are dropped, as there is nowhere else for them to go. Line by line on
// a terminal, as the C library does, so that an operator sees each line as it comes.
class CheckedStandardOutput::Buffer : public std::streambuf {
public:
    Buffer() : lineBuffered_(StandardOutputIsTerminal()) { setp(bytes_, bytes_ + sizeof bytes_); }
    const std::string& FirstError() const { return error_; }

protected:
    int_type overflow(int_type c) override {
        if (!Drain()) return traits_type::eof();
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
        if (lineBuffered_ && c == '\n' && !Drain()) return traits_type::eof();
        return c;
    }
    std::streamsize xsputn(const char* text, std::streamsize count) override {
        const std::streamsize put = std::streambuf::xsputn(text, count);
        if (lineBuffered_ && traits_type::find(text, static_cast<size_t>(put), '\n') != nullptr) Drain();
        return put;
    }
    int sync() override { return Drain() ? 0 : -1; }

private:
    bool Drain() {
        const char* next = pbase();
        while (next < pptr() && error_.empty())
            next += WriteStandardOutput(next, static_cast<size_t>(pptr() - next), error_);
        setp(bytes_, bytes_ + sizeof bytes_);
        return error_.empty();
    }

    const bool lineBuffered_;
    char bytes_[8192];
    std::string error_;
};

CheckedStandardOutput::CheckedStandardOutput() : buffer_(new Buffer), previous_(std::cout.rdbuf(buffer_)) {}

CheckedStandardOutput::~CheckedStandardOutput() {
    std::cout.flush();
    std::cout.rdbuf(previous_);
    delete buffer_;
}

std::string CheckedStandardOutput::Finish() {
    std::cout.flush();
    if (!buffer_->FirstError().empty()) return buffer_->FirstError();
    return std::cout.good() ? "" : "write error";
}

}  // namespace cli
