#pragma once
// Low latency on every port the program opens (see serial/latency_timer.h for why):
//  - Linux (low_latency_posix.cpp): the driver's low-latency mode (TIOCSSERIAL with
//    ASYNC_LOW_LATENCY, which USB serial drivers map to their shortest timer; PCCOM asks
//    for it, low_latency_posix.h), and the adapter's latency_timer in sysfs set to 1 ms
//    where it is there and may be written. Close puts both back.
//  - Windows (low_latency_windows.cpp): nothing. The FTDI driver keeps its timer in the
//    registry (LatencyTimer under the device's parameters), which only an administrator
//    may change; the driver's setup dialog does it.
#include <string>

namespace VelmarToolSet {

// The adapter's latency timer as Open found it, to be put back on Close.
struct LatencyTimerChange {
    std::string file;    // the latency_timer that was written; "" when nothing was
    std::string before;  // what it held
};

// Sets the latency timer of the USB serial adapter behind `portName` (a device, or a link
// that leads to one; the adapter is looked up below `root`) to 1 ms when it is longer.
// When it cannot, `warning` says so once, with what it costs at `baudRate`; else it is
// left empty. Ports without a timer (a UART, a pseudo-terminal) are left alone.
LatencyTimerChange LowerLatencyTimer(const std::string& portName, const std::string& root, int baudRate,
                                     std::string& warning);

// Puts the timer back as LowerLatencyTimer found it; quietly nothing when the adapter
// has gone meanwhile.
void RestoreLatencyTimer(const LatencyTimerChange& change);

}  // namespace VelmarToolSet
