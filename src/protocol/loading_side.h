#pragma once
// What the loading side of the protocol sends and looks for, whoever plays it: a
// receiver's boot loader during an upgrade (the simulated one too), or the PC reading
// data back from a receiver.
#include <cstddef>
#include <cstdint>
#include <string>

namespace VelmarToolSet {

// The results a text frame (type 3) reports.
constexpr char kUpgradeOkText[] = "Upgrade OK!";
constexpr char kUpgradeFailureText[] = "Upgrade Failure!";
// A loading side's failure report: the result, then the reason on a line of its own.
constexpr char kFlashFailureReport[] = "Upgrade Failure!\r\n[Update Flash Failure]";
// The console text a loading side prints when it gives up.
constexpr char kLoadFailedConsoleText[] = "[BSTRAP]Failed to upgrade from uart\r\n";

// A header request's payload (type 1): nothing; the sending side does not read it.
inline std::string HeaderRequestPayload() { return {}; }
// A read request's payload (types 10 and 11): one byte, 1.
inline std::string ReadRequestPayload() { return std::string(1, '\x01'); }
// A data request's payload (type 2): block length (16 bits) and offset (32 bits), both
// most significant byte first.
std::string DataRequestPayload(uint16_t length, uint32_t offset);
// A progress frame's payload (type 4): the percentage, 32 bits, most significant first.
std::string ProgressPayload(uint32_t percent);
// A text frame's payload: the text and a zero byte.
inline std::string TextPayload(const std::string& text) { return text + '\0'; }

// Whether a header passes a normal upgrade's check: it starts with the normal tag and its
// zero byte. `header` holds at least the 78 header bytes.
bool HasNormalHeaderTag(const uint8_t* header);

}  // namespace VelmarToolSet
