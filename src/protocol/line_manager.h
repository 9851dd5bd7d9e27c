#pragma once
// The process-wide line manager: turns a line index (0 .. Count-1) into a port name,
// its UpgradeLine, its UpgradeLineInfo, or a fresh serial port object.
#include <memory>
#include <string>

#include "protocol/upgrade_line_info.h"
#include "serial/port_identity.h"

namespace VelmarToolSet {

class Comm;
class UpgradeLine;

class UpgradeLineManager {
public:
    virtual ~UpgradeLineManager() = default;
    virtual std::string& PortName(int index, std::string& out) = 0;
    virtual std::shared_ptr<UpgradeLine> Line(int index) = 0;
    virtual std::shared_ptr<UpgradeLineInfo> LineInfo(int index) = 0;
    // A new, unopened port at the line's current baud rate.
    virtual std::shared_ptr<Comm> CreateComm(int index) = 0;
    virtual int Count() = 0;
    // The port's device and stable names (at least the device: PortName).
    virtual PortIdentity Identity(int index) {
        PortIdentity identity;
        PortName(index, identity.device);
        return identity;
    }
};

// The manager in use. Built on first use from the discovered serial ports unless a
// front end installed one first (for --port, --simulate or a test).
UpgradeLineManager& TheLineManager();

// Replaces the process-wide manager. Call it before any line works (at start-up, or in
// a test once every line of the previous manager is idle).
void InstallLineManager(std::shared_ptr<UpgradeLineManager> manager);

}  // namespace VelmarToolSet
