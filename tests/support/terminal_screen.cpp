/*
 * Replays terminal output onto a list of lines that only grows, with the screen being its last
 * height_ entries. Write splits the bytes into escape sequences, control characters and UTF-8
 * characters, and passes them to Control, NewLine and Put, which share the cursor in row_ and
 * column_. Erasing clears text but removes no line, so row_ stays a valid index.
 */
#include "support/terminal_screen.h"

#include <algorithm>
#include <cctype>

namespace sl_test {

TerminalScreen::TerminalScreen(size_t columns, size_t lines) : width_(columns), height_(lines) {}

void TerminalScreen::NewLine() {
    ++row_;
    // A line is added only at the very bottom; after a cursor-up, existing lines are walked again
    // and overwritten.
    if (row_ == lines_.size()) lines_.emplace_back();
}

void TerminalScreen::Put(const std::string& character) {
    // The wrap waits for the next character: with width 80, the 80th leaves column_ at 80 and only
    // the 81st wraps.
    if (column_ >= width_) {
        ++wraps_;
        column_ = 0;
        NewLine();
    }
    Line& line = lines_[row_];
    if (line.size() <= column_) line.resize(column_ + 1, " ");
    line[column_++] = character;
}

void TerminalScreen::Control(char final, int parameter) {
    switch (final) {
    case 'A':
        // Stops at the top of the screen, as scrollback cannot be reached: with 30 lines, height
        // 24 and row 10, moving up 9 ends at row 6. A missing count moves one line.
        row_ -= std::min(row_ - Top(), static_cast<size_t>(std::max(parameter, 1)));
        break;
    case 'K':
        if (parameter == 2)
            lines_[row_].clear();
        else if (lines_[row_].size() > column_)
            lines_[row_].resize(column_);
        break;
    case 'J':
        if (lines_[row_].size() > column_) lines_[row_].resize(column_);
        for (size_t i = row_ + 1; i < lines_.size(); ++i) lines_[i].clear();
        break;
    default:
        break;  // colours and the like change no text
    }
}

void TerminalScreen::Write(const std::string& bytes) {
    for (size_t i = 0; i < bytes.size();) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == 0x1b && i + 1 < bytes.size() && bytes[i + 1] == '[') {
            size_t end = i + 2;
            int parameter = 0;
            while (end < bytes.size() && (std::isdigit(static_cast<unsigned char>(bytes[end])) || bytes[end] == ';')) {
                if (bytes[end] != ';') parameter = parameter * 10 + (bytes[end] - '0');
                ++end;
            }
            if (end < bytes.size()) Control(bytes[end], parameter);
            i = end + 1;
        } else if (c == '\r') {
            column_ = 0;
            ++i;
        } else if (c == '\n') {
            // Moves down without returning to column 0; that takes a CR.
            NewLine();
            ++i;
        } else if (c < 0x20 || c == 0x7F) {
            ++i;
        } else {
            // Continuation bytes have the form 10xxxxxx, so a character such as é, two bytes long,
            // fills one cell.
            size_t end = i + 1;
            while (end < bytes.size() && (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80) ++end;
            Put(bytes.substr(i, end - i));
            i = end;
        }
    }
}

std::vector<std::string> TerminalScreen::History() const {
    std::vector<std::string> texts;
    for (const Line& line : lines_) {
        std::string text;
        for (const std::string& cell : line) text += cell;
        // For a line of only spaces the search gives npos, and npos + 1 wraps to 0, which erases
        // everything.
        text.erase(text.find_last_not_of(' ') + 1);
        texts.push_back(text);
    }
    return texts;
}

}  // namespace sl_test
