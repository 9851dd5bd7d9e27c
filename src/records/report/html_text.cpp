#include "records/report/html_text.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "records/utc_time.h"
#include "platform/utf8_text.h"

namespace records {

std::string HtmlText(const std::string& text) {
    const std::string valid = platform::ValidUtf8(text);
    std::string out;
    out.reserve(valid.size());
    for (const char c : valid) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        case '\t':
        case '\n':
        case '\r': out += c; break;
        default: out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? ' ' : c;
        }
    }
    return out;
}

std::string GroupedNumber(std::int64_t value) {
    const std::string digits = std::to_string(value < 0 ? -static_cast<std::uint64_t>(value)
                                                        : static_cast<std::uint64_t>(value));
    std::string out = value < 0 ? "-" : "";
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

std::string SvgNumber(double value) {
    if (!std::isfinite(value)) return "0";
    const long long tenths = std::llround(value * 10);
    const long long whole = tenths / 10, tenth = std::llabs(tenths % 10);
    std::string text = (tenths < 0 && whole == 0 ? "-" : "") + std::to_string(whole);
    if (tenth != 0) text += "." + std::to_string(tenth);
    return text;
}

std::string DisplayTime(std::int64_t utcSeconds) {
    // "2026-12-15T08:30:05Z" -> "2026-12-15 08:30 UTC"
    if (!ClockHolds(utcSeconds)) return kInvalidTime;
    const std::string iso = FormatUtcSeconds(utcSeconds);
    return iso.substr(0, 10) + " " + iso.substr(11, 5) + " UTC";
}

std::string ShortName(const std::string& name, size_t maxCharacters) {
    if (platform::Utf8CharacterCount(name) <= maxCharacters || maxCharacters < 3) return name;
    const std::string valid = platform::ValidUtf8(name);
    // Offsets of each character's first byte.
    std::vector<size_t> starts;
    for (size_t i = 0; i < valid.size();) {
        starts.push_back(i);
        i += std::max<size_t>(1, platform::Utf8SequenceLength(valid, i));
    }
    const size_t head = (maxCharacters - 1) / 3;
    const size_t tail = maxCharacters - 1 - head;
    return valid.substr(0, starts[head]) + "\xE2\x80\xA6" + valid.substr(starts[starts.size() - tail]);
}

}  // namespace records
