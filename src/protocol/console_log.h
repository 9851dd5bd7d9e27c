#pragma once
// A line's console log with a bounded size: a receiver may print for days, so the log
// keeps only its newest text. Used by every front end through UpgradeLineInfo::Notify.
#include <cstddef>
#include <string>

namespace VelmarToolSet {

// At most this much console text is kept per port.
constexpr size_t kConsoleLogLimit = size_t(1) << 20;

// Appends `chunk` to `log`; when the log then holds more than `limit` bytes, the older
// text is dropped at a line boundary: through the first '\n' at or after the cut point
// (the first byte that must go), so that the log starts with a whole line. Without such a
// '\n' (or when it would leave nothing, as with one long line ending in '\n') exactly the
// last `limit` bytes are kept. Returns the number of bytes dropped from the front of the
// log as it was before plus `chunk`.
size_t AppendConsoleText(std::string& log, const std::string& chunk, size_t limit = kConsoleLogLimit);

}  // namespace VelmarToolSet
