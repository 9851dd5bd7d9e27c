/*
 * Locates and reads an adapter's latency timer, estimates what its delay adds to a transfer, and
 * words both that estimate and the command that shortens the timer. On Linux, LowerLatencyTimer
 * uses the parts in that order and needs the texts only when its own write fails.
 */
#include "serial/latency_timer.h"

#include <cstdio>
#include <fstream>

#include "serial/port_discovery.h"
#include "serial/wire_time.h"

namespace VelmarToolSet {

namespace {

constexpr double kMegabyte = 1024.0 * 1024.0;
// The block size receivers ask for; each block costs one request frame.
constexpr double kRequestedBlockBytes = 2048;
constexpr int kHighestTimerMs = 255;  // the attribute is one byte

}  // namespace

std::string LatencyTimerFile(const std::string& root, const std::string& name) {
    return UnderRoot(root, "/sys/bus/usb-serial/devices/" + name + "/latency_timer");
}

std::optional<int> ReadLatencyTimer(const std::string& file) {
    std::ifstream in(file);
    int value = -1;
    // A missing file fails at the extraction too, so it needs no check of its own.
    if (!(in >> value) || value < 0 || value > kHighestTimerMs) return std::nullopt;
    return value;
}

LatencyCost LatencyTimerCost(int timerMs, int baudRate) {
    LatencyCost cost;
    // 1 MiB holds 512 blocks, so a 16 ms timer adds 512 * 16 / 1000 = 8.192 s.
    cost.secondsPerMegabyte = kMegabyte / kRequestedBlockBytes * timerMs / 1000.0;
    // A rate of 0 or less counts as no wire time instead of dividing by it; a positive timer then
    // makes up 100 percent.
    const double wireSeconds = baudRate > 0 ? kMegabyte * double(kBitsPerByte) / baudRate : 0;
    const double total = wireSeconds + cost.secondsPerMegabyte;
    cost.percent = total > 0 ? 100.0 * cost.secondsPerMegabyte / total : 0;
    return cost;
}

std::string LatencyCostText(int timerMs, int baudRate) {
    const LatencyCost cost = LatencyTimerCost(timerMs, baudRate);
    char text[96];
    std::snprintf(text, sizeof text, "up to %.1f s per MB at %d baud (%.0f %%)", cost.secondsPerMegabyte, baudRate,
                  cost.percent);
    return text;
}

std::string LatencyTimerFixCommand(const std::string& file) {
    return "echo " + std::to_string(kWantedLatencyTimerMs) + " | sudo tee " + file;
}

}  // namespace VelmarToolSet
