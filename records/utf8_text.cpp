/*
 * Decodes UTF-8 one sequence at a time to tell well-formed bytes from stray ones. ValidUtf8 walks
 * a text by the lengths Utf8SequenceLength returns, while Utf8CharacterCount just counts the bytes
 * that are not continuation bytes and checks nothing.
 */
#include "records/utf8_text.h"

namespace records {

size_t Utf8SequenceLength(const std::string& text, size_t i) {
    const auto byte = [&text](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    size_t length;
    unsigned int min;
    unsigned int code;
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, min = 0x80, code = lead & 0x1Fu;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, min = 0x800, code = lead & 0x0Fu;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, min = 0x10000, code = lead & 0x07u;
    } else {
        return 0;
    }
    // Must come before the loop, which reads up to `length` bytes from `i`.
    if (i + length > text.size()) return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(i + k) & 0x3Fu);
    }
    // `min` catches overlong forms: C0 80 decodes to 0, below the 0x80 that two bytes must reach.
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

size_t Utf8CharacterCount(const std::string& text) {
    size_t count = 0;
    for (char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    return count;
}

std::string ValidUtf8(const std::string& text) {
    static const char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD
    std::string valid;
    valid.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const size_t length = Utf8SequenceLength(text, i);
        if (length == 0) {
            valid += kReplacement;
            // Moves on by one byte only, so a cut-off E2 82 becomes two replacements and a valid
            // character right after it is kept.
            ++i;
        } else {
            valid.append(text, i, length);
            i += length;
        }
    }
    return valid;
}

}  // namespace records
