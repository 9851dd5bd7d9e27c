#pragma once
// What a front end shows for a line: the shortened image file name and the progress
// arithmetic. A line's progress value runs from 0 to 120: sending data is 10 to 109,
// flash programming 100 to 120.
#include <cstdint>
#include <string>

namespace VelmarToolSet {

// The file name of `path` (after its last "/" or "\"), cut to 11 characters and "~"
// before its extension when it is longer than 17 characters and its last "." stands at
// position 11 or later, or it has no ".":  main_application_v2.rs232 -> main_applic~.rs232.
std::string ShortFileName(const std::string& path);

// prefix + "(" + ShortFileName(path) + ")".
std::string StatusWithFileName(const std::string& prefix, const std::string& path);

// Progress value after a data block at byte `offset` of a payload of `payloadLength`
// bytes: 10 + offset * 100 / length, at most 109. A payload of length 0 counts as
// just started (10).
unsigned TransmitProgress(uint32_t offset, uint32_t payloadLength);

// Progress value for the receiver's flash programming percent: 100 + percent * 20 / 100
// (percent above 100 counts as 100).
unsigned ProgrammingProgress(uint32_t percent);

// The percent shown for a progress value: value * 100 / 120 (values above 120 show 100).
unsigned ProgressPercent(uint32_t value);

}  // namespace VelmarToolSet
