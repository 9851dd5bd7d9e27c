// OpenFailureReason: the port doctor's verdict on a line whose port did not open.
#include "session/port_failure.h"

#include <memory>

#include "protocol/line_manager.h"
#include "protocol/pccom_line_manager.h"
#include "protocol/upgrade_line.h"
#include "serial/comm.h"
#include "serial/port_doctor.h"

namespace VelmarToolSet {

std::string OpenFailureReason(int line) {
    UpgradeLineManager& manager = TheLineManager();
    std::shared_ptr<Comm> port = manager.CreateComm(line);
    if (port->Open()) {
        // What failed has passed (descriptors freed, the other program gone): the worker's
        // attempt still tells why it failed.
        port->Close();
        const std::string failure = manager.Line(line)->OpenFailure();
        return failure.empty() ? "" : ": " + failure;
    }
    const std::string error = port->LastError();
    auto* devices = dynamic_cast<PCCOMLineManager*>(&manager);
    if (devices) {
        const PortDiagnosis diagnosis = DiagnosePort(devices->OpenName(line), devices->Root());
        if (!diagnosis.Usable()) return ": " + diagnosis.OneLine();
    }
    // Nothing the doctor sees (a rate the port refuses, a failure that passed): the port's own words.
    return error.empty() ? "" : ": " + error;
}

}  // namespace VelmarToolSet
