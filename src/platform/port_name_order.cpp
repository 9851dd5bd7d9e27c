#include "platform/port_name_order.h"

#include <cctype>

namespace platform {
namespace {

bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// The run of digits from `pos`, without its leading zeros; `pos` moves past it. The run
// stays text, so a number of any length compares without overflow.
std::string DigitRun(const std::string& text, size_t& pos) {
    while (pos + 1 < text.size() && text[pos] == '0' && IsDigit(text[pos + 1])) ++pos;
    const size_t begin = pos;
    while (pos < text.size() && IsDigit(text[pos])) ++pos;
    return text.substr(begin, pos - begin);
}

}  // namespace

bool PortNameLess(const std::string& a, const std::string& b) {
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (IsDigit(a[i]) && IsDigit(b[j])) {
            const std::string left = DigitRun(a, i);
            const std::string right = DigitRun(b, j);
            if (left.size() != right.size()) return left.size() < right.size();
            if (left != right) return left < right;
            continue;
        }
        if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
        ++i;
        ++j;
    }
    if ((i < a.size()) != (j < b.size())) return j < b.size();  // the shorter first
    return a < b;
}

}  // namespace platform
