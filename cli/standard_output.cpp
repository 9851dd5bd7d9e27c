#include "cli/standard_output.h"

#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <system_error>

namespace cli {

// Writes to descriptor 1 and keeps the error of the first write that failed; the bytes
// of a failed write are dropped, as there is nowhere else for them to go. Line by line on
// a terminal, as the C library does, so that an operator sees each line as it comes.
class CheckedStandardOutput::Buffer : public std::streambuf {
public:
    Buffer() : lineBuffered_(isatty(STDOUT_FILENO) != 0) { setp(bytes_, bytes_ + sizeof bytes_); }
    int FirstError() const { return error_; }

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
        while (next < pptr() && error_ == 0) {
            const ssize_t written = write(STDOUT_FILENO, next, static_cast<size_t>(pptr() - next));
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) error_ = written < 0 ? errno : EIO;
            else next += written;
        }
        setp(bytes_, bytes_ + sizeof bytes_);
        return error_ == 0;
    }

    const bool lineBuffered_;
    char bytes_[8192];
    int error_ = 0;
};

CheckedStandardOutput::CheckedStandardOutput() : buffer_(new Buffer), previous_(std::cout.rdbuf(buffer_)) {}

CheckedStandardOutput::~CheckedStandardOutput() {
    std::cout.flush();
    std::cout.rdbuf(previous_);
    delete buffer_;
}

std::string CheckedStandardOutput::Finish() {
    std::cout.flush();
    if (buffer_->FirstError() != 0) return std::generic_category().message(buffer_->FirstError());
    return std::cout.good() ? "" : "write error";
}

}  // namespace cli
