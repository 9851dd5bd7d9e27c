#pragma once
// A USB serial adapter's latency timer: the adapter holds bytes it received back until
// a packet's worth (62 bytes on FTDI chips) has gathered or the timer runs out (16 ms by
// default on FTDI chips). Every data request of a receiver is a short frame, so each one
// waits out the timer before the PC sees it. Linux shows the timer in sysfs
// (<root>/sys/bus/usb-serial/devices/<tty>/latency_timer, in ms), where root may write it.
#include <optional>
#include <string>

namespace VelmarToolSet {

// The timer this program asks for, and the highest one `ports --check` lets pass.
inline constexpr int kWantedLatencyTimerMs = 1;
inline constexpr int kHighestGoodLatencyTimerMs = 2;

// The latency_timer file of tty `name` ("ttyUSB0") below `root` ("/" on a real system).
std::string LatencyTimerFile(const std::string& root, const std::string& name);

// The timer in `file`; none when the file is missing or holds no number from 0 to 255.
std::optional<int> ReadLatencyTimer(const std::string& file);

// What a latency timer of `timerMs` can cost an upgrade at `baudRate`: each block of 2048
// bytes is asked for by a short frame that may wait the whole timer.
struct LatencyCost {
    double secondsPerMegabyte = 0;  // per MiB of image
    double percent = 0;             // of the time the image takes on the wire plus the waits
};
LatencyCost LatencyTimerCost(int timerMs, int baudRate);

// "up to 8.2 s per MB at 115200 baud (8 %)".
std::string LatencyCostText(int timerMs, int baudRate);

// The command that sets the timer in `file` to 1 ms.
std::string LatencyTimerFixCommand(const std::string& file);

}  // namespace VelmarToolSet
