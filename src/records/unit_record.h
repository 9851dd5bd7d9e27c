#pragma once
// One unit's production record: which receiver, on which port, got which image, when,
// and how it went. Written once when the unit's session ends; never changed after.
#include <cstdint>
#include <optional>
#include <string>

namespace records {

enum class UnitKind { Upgrade, ReadBack };

enum class UnitResult { Ok, Failed, Stopped, PortLost, TimedOut };

// "upgrade", "read-back".
const char* KindName(UnitKind kind);
std::optional<UnitKind> KindFromName(const std::string& name);

// "ok", "failed", "stopped", "port lost", "timed out".
const char* ResultName(UnitResult result);
std::optional<UnitResult> ResultFromName(const std::string& name);

// Whether a unit with this result counts against its port's yield. A stop is the
// operator's choice and says nothing about the port, so it is not a failure.
bool IsFailure(UnitResult result);

struct UnitRecord {
    std::int64_t id = 0;        // given by the store; 0 before it is stored
    std::string unitId;         // 32 hex digits, random, made when the unit starts (see NewUnitId)
    std::string station;        // the station that made the record (--station, default the host name)
    std::string portDevice;     // "/dev/ttyUSB0"
    std::string portByPath;     // the /dev/serial/by-path name; may be empty
    std::string portById;       // the /dev/serial/by-id name; may be empty
    std::string portName;       // the name the line opens (see PortIdentity::StableName); may be empty
    int lineIndex = 0;
    UnitKind kind = UnitKind::Upgrade;
    std::string startTime;      // UTC, ISO 8601, milliseconds: "2026-12-15T15:19:38.123Z" (older: whole seconds)
    std::string endTime;
    std::string imageName;      // file name of the image (read-back: the file written, if any)
    std::uint64_t imageSize = 0;
    std::string imageCrc;       // hex, as the package states it
    std::uint64_t bytesSent = 0;
    double averageSpeed = 0;    // bytes per second
    int blockRetries = 0;
    UnitResult result = UnitResult::Ok;
    std::string statusText;
    std::string consoleText;    // the receiver's console text of this unit; the store keeps the last 4 KiB
    std::string programVersion;
    std::string programRevision;  // the program's git revision ("1a2b3c4-dirty"); may be empty
    std::string jobFingerprint;   // SHA-256 of the job's image list (see JobFingerprint); "" for a read-back

    // The name a port is known by in yields and warnings: the name its line opens, which
    // stays the same while the device behind it changes; without one, the by-path name,
    // else the device.
    const std::string& PortName() const {
        return !portName.empty() ? portName : !portByPath.empty() ? portByPath : portDevice;
    }
};

}  // namespace records
