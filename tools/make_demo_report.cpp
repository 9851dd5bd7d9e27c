// Writes the records report of a made-up production day, for the README's screenshot
// (scripts/screenshot-records-report): four stations of eight ports each, two shifts, a
// station that runs at half the baud rate, a flaky port and a port whose cable went bad
// late in the day. Deterministic: the same page every run.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "records/report/html_report.h"
#include "records/report/report_data.h"
#include "records/utc_time.h"

namespace {

struct Station {
    std::string name;
    double kibPerSecond;  // a unit's usual average speed
};

// StationDay picks its special cases by position in this list (0 the bad cable, 1 the late shift,
// 2 the flaky port), so reordering it moves them to other stations.
const std::vector<Station> kStations = {
    {"line1-st01", 11.2}, {"line1-st02", 11.1}, {"line1-st03", 11.2}, {"line1-st04", 5.6}};
// StationDay singles out ports 3 and 4, so with fewer than 5 ports the bad cable would vanish from
// the report.
constexpr int kPorts = 6;
constexpr std::int64_t kDay = 1797292800;  // 2026-12-15T00:00:00Z
const std::vector<std::string> kFailureTexts = {
    "Upgrade failed", "Upgrade failed: no reply to the data frame", "InvalidFrame", "Upgrade failed: CRC error",
    "Timed out waiting for the receiver"};

// Four ports share the first number: port 0 gives 1.1, port 3 gives 1.4 and port 5 gives 2.2.
std::string PortName(int port) {
    return "pci-0000:00:14.0-usb-0:" + std::to_string(1 + port / 4) + "." + std::to_string(1 + port % 4) +
           ":1.0-port0";
}

std::string Time(std::int64_t seconds) {
    return records::FormatUtc(std::chrono::system_clock::from_time_t(static_cast<std::time_t>(seconds)));
}

// One station's units, newest first.
std::vector<records::UnitRecord> StationDay(size_t stationIndex, std::mt19937& random) {
    const Station& station = kStations[stationIndex];
    std::vector<records::UnitRecord> units;
    std::normal_distribution<double> speed(station.kibPerSecond, station.kibPerSecond * 0.02);
    std::uniform_real_distribution<double> chance(0, 1);
    // The weights add up to 19, so the first text is drawn for about 8 in 19 failures. The draw
    // indexes kFailureTexts, so a weight too many could read past its end.
    std::discrete_distribution<size_t> failureText({8, 5, 1, 3, 2});  // as kFailureTexts
    const std::int64_t imageBytes = 1048576;
    for (int port = 0; port < kPorts; ++port) {
        // Two shifts, 06:00-14:00 and 14:30-22:00; st02 starts the late shift an hour late.
        std::int64_t now = kDay + 6 * 3600 + port * 40;
        const std::int64_t shiftEnd = kDay + 22 * 3600;
        while (now < shiftEnd) {
            // The break is crossed in steps of 300 s, so a port resumes up to five minutes after
            // it ends.
            if (now >= kDay + 14 * 3600 && now < kDay + 14 * 3600 + 1800 + (stationIndex == 1 ? 3600 : 0)) {
                now += 300;
                continue;
            }
            records::UnitRecord unit;
            unit.portDevice = "/dev/ttyUSB" + std::to_string(port);
            unit.portName = PortName(port);
            unit.lineIndex = port;
            unit.imageName = "dvb-s2-app-4.12.pck";
            unit.imageSize = imageBytes;
            unit.averageSpeed = speed(random) * 1024;
            const bool flaky = stationIndex == 2 && port == 3;
            const bool badCable = stationIndex == 0 && port == 4 && now > kDay + 21 * 3600 + 1800;
            // Compared with a draw from [0, 1): 0.12 fails about one unit in eight, 0.015 about
            // one in 67.
            const double failing = badCable ? 1.0 : flaky ? 0.12 : 0.015;
            const bool failed = chance(random) < failing;
            // At 11.2 KiB/s, 1048576 / 11468.8 gives 91 s; a failed unit ends after a third of
            // that, 30 s, with 349525 bytes sent.
            const std::int64_t seconds = static_cast<std::int64_t>(imageBytes / unit.averageSpeed);
            unit.startTime = Time(now);
            unit.endTime = Time(now + (failed ? seconds / 3 : seconds));
            unit.bytesSent = failed ? imageBytes / 3 : imageBytes;
            unit.result = failed ? records::UnitResult::Failed : records::UnitResult::Ok;
            unit.statusText = failed ? kFailureTexts[failureText(random)] : "Upgrade finished";
            // Drawn only for units that did not fail. An added or moved draw shifts the random
            // sequence and so changes the records after it.
            if (!failed && chance(random) < 0.004) {
                unit.result = records::UnitResult::Stopped;
                unit.statusText = "User canceled";
            }
            units.push_back(unit);
            now += (failed ? seconds / 3 : seconds) + 60 + static_cast<std::int64_t>(chance(random) * 120);
        }
    }
    // The loop fills one port after another, so the ports' units are interleaved by time only
    // here.
    std::sort(units.begin(), units.end(),
              [](const records::UnitRecord& a, const records::UnitRecord& b) { return a.endTime > b.endTime; });
    return units;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_demo_report OUT.html\n";
        return 2;
    }
    std::mt19937 random(20261215);
    records::ReportBuilder report({"demo records of line 1 (tools/make_demo_report)", ""});
    // One engine runs through all stations, so a station's records depend on the draws made for
    // those before it.
    for (size_t station = 0; station < kStations.size(); ++station)
        report.Add(StationDay(station, random), kStations[station].name);
    std::ofstream out(argv[1], std::ios::binary);
    records::WriteHtmlReport(out, report.Finish());
    // Closing writes out what is still buffered, so a full disk shows in the stream state tested
    // next.
    out.close();
    return out ? 0 : 1;
}
