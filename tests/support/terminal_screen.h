#pragma once
// A small terminal for tests: takes what a program writes to its terminal (text, CR, LF,
// and the cursor-up and erase sequences that redraw a table in place) and keeps every
// line that was ever shown, the ones scrolled off the top included, as a real terminal
// keeps its scrollback. A line longer than the width wraps onto the next one.
#include <cstddef>
#include <string>
#include <vector>

namespace sl_test {

class TerminalScreen {
public:
    TerminalScreen(size_t columns, size_t lines);

    void Write(const std::string& bytes);

    // The scrollback and then the screen, one text per line, trailing spaces cut.
    std::vector<std::string> History() const;
    // How often a line ran past the last column and wrapped.
    size_t Wraps() const { return wraps_; }

private:
    using Line = std::vector<std::string>;  // one UTF-8 character per cell

    size_t Top() const { return lines_.size() > height_ ? lines_.size() - height_ : 0; }
    void NewLine();
    void Put(const std::string& character);
    void Control(char final, int parameter);

    size_t width_;
    size_t height_;
    std::vector<Line> lines_{Line()};
    size_t row_ = 0;  // index into lines_
    size_t column_ = 0;
    size_t wraps_ = 0;
};

}  // namespace sl_test
