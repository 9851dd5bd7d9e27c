#pragma once
// A USB serial adapter's latency timer between a simulated receiver and the PC: bytes on
// their way to the PC are held until `timer` ms have passed since the first of them came,
// or until 62 have gathered (one USB packet of an FTDI chip, less its two status bytes),
// as the chip does. The timer is read from `latencyTimerFile` (the adapter's
// latency_timer in a made-up sysfs tree) each time a hold begins, so that the PC's
// program changes it as it would on a real adapter; while the file cannot be read the
// chip keeps its last timer, 16 ms at first (FTDI's default).
// The bytes from the PC pass straight through. The held bytes go out while the receiver
// waits on or reads its end, which it always does between its writes.
#include <memory>
#include <string>

#include "sim/cable_end.h"

namespace VelmarToolSet {

// `cable` behind an adapter with a latency timer; `cable` itself when the file is "".
std::unique_ptr<CableEnd> WithAdapterLatencyTimer(std::unique_ptr<CableEnd> cable, const std::string& latencyTimerFile);

}  // namespace VelmarToolSet
