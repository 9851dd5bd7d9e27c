#pragma once
// Texts that reach files and terminals as UTF-8. A receiver's console may send any
// bytes; where a text must be UTF-8 (CSV, JSON, the terminal), each byte that does not
// belong to a well-formed UTF-8 sequence becomes U+FFFD.
#include <cstddef>
#include <string>

namespace platform {

// Length of the well-formed UTF-8 sequence that starts at `text[i]`, or 0 when the bytes
// there are not one (a stray continuation byte, a cut-off, overlong or surrogate sequence).
size_t Utf8SequenceLength(const std::string& text, size_t i);

// The characters of UTF-8 text (the bytes that start one): the columns it takes on a
// terminal, wide characters aside.
size_t Utf8CharacterCount(const std::string& text);

// `text` with each byte outside a well-formed sequence replaced by U+FFFD.
std::string ValidUtf8(const std::string& text);

// Text from a file or a setting as a message quotes it, so that what a reader cannot see
// is shown: control bytes and bytes outside a well-formed sequence as \xNN, characters
// that take no room or turn the text around (a byte-order mark, zero-width and direction
// marks, a soft hyphen, a no-break space) as \u{XXXX}. The rest, backslashes too, as it is.
std::string VisibleText(const std::string& text);

}  // namespace platform
