#pragma once
// The line manager of real serial devices: line i is port i.
//
// Each line opens its port by the port's stable name (the /dev/serial/by-path link, else
// the by-id link, else the device; on Windows the COM port now in the socket of that
// location path), so an adapter plugged back into the same socket is reopened by the same
// line even when the system numbers it anew; PortName shows the device the name leads to now.
//
// A manager built from discovery can grow: AddNewPorts adds a line for each port that
// appeared since. Lines are never removed or reordered. Count, Line, LineInfo, PortName,
// Identity and CreateComm may be called from any thread while another thread adds lines.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "protocol/line_manager.h"

namespace VelmarToolSet {

class PCCOMLineManager : public UpgradeLineManager {
public:
    // One line per port name, in the order given. A name may be a device, a by-path or
    // by-id link, or a bare link name (see ResolvePortName); each is matched against the
    // ports discovered below `root` to learn its identity. The set of lines stays fixed.
    explicit PCCOMLineManager(std::vector<std::string> portNames, std::string root = "/");
    // One line per port, in the order given, with these identities; no discovery. Fixed.
    explicit PCCOMLineManager(std::vector<PortIdentity> ports);

    // The ports discovered below `root`, in discovery order; AddNewPorts rescans there.
    static std::shared_ptr<PCCOMLineManager> FromDiscovery(const std::string& root = "/");

    std::string& PortName(int index, std::string& out) override;
    std::shared_ptr<UpgradeLine> Line(int index) override;
    std::shared_ptr<UpgradeLineInfo> LineInfo(int index) override;
    std::shared_ptr<Comm> CreateComm(int index) override;
    int Count() override;
    // The port's identity, with `device` the device its stable name leads to now.
    PortIdentity Identity(int index) override;

    // Rescans (managers from FromDiscovery only) and adds a line for each port whose
    // stable name no line has; updates the identity (device, by-id) of the lines whose
    // port came back. Returns the added line indices, in order.
    std::vector<int> AddNewPorts();

    // The folder that discovery and the port doctor read below ("/" on a real system).
    const std::string& Root() const { return root_; }
    // The name line `index` opens: its stable name (on Windows the device it leads to now).
    std::string OpenName(int index);

private:
    struct Port {
        PortIdentity identity;
        std::shared_ptr<UpgradeLine> line;
        std::shared_ptr<UpgradeLineInfo> info;
    };

    void Append(const PortIdentity& identity);  // mutex_ held
    const Port& At(int index) const;            // mutex_ held

    std::string root_ = "/";
    bool growable_ = false;
    mutable std::mutex mutex_;
    std::vector<Port> ports_;
};

}  // namespace VelmarToolSet
