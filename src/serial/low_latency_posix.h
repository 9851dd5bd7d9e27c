#pragma once
// The driver's low-latency mode of a POSIX terminal descriptor (not built on Windows).
namespace VelmarToolSet {

// Switches ASYNC_LOW_LATENCY on; true when this call did (it was off). A driver without
// it (a pseudo-terminal: ENOTTY; some others: EINVAL) is left alone without a word.
bool SwitchDriverLowLatencyOn(int fd);
// Switches it off again (after SwitchDriverLowLatencyOn said it switched it on).
void SwitchDriverLowLatencyOff(int fd);

}  // namespace VelmarToolSet
