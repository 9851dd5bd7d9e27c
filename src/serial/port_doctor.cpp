// The parts of the port doctor that every system shares.
#include "serial/port_doctor.h"

#include "serial/latency_timer.h"

namespace VelmarToolSet {

namespace {

// Builds port diagnoses and turns them into text. MakeDiagnosis leaves the warning empty;
// AddLatencyTimerWarning may extend the warning and advice of a usable port, so it has to run
// before Verdict or OneLine is called for display.
const char* const kDash = " \xE2\x80\x94 ";  // an em dash between problem and advice

}  // namespace

PortDiagnosis MakeDiagnosis(const std::string& device, PortProblem kind, std::string problem, std::string advice) {
    PortDiagnosis diagnosis;
    diagnosis.kind = kind;
    diagnosis.device = device;
    diagnosis.problem = std::move(problem);
    diagnosis.advice = std::move(advice);
    return diagnosis;
}

std::string PortDiagnosis::Verdict() const {
    if (!Usable()) return problem;
    return warning.empty() ? "ok" : "ok, but " + warning;
}

std::string PortDiagnosis::OneLine() const {
    std::string text = device + ": " + Verdict();
    // Advice is added for usable ports too, where it belongs to the warning.
    if (!advice.empty()) text += kDash + advice;
    return text;
}

void AddLatencyTimerWarning(PortDiagnosis& diagnosis, const PortIdentity& identity, int baudRate) {
    // The optional is tested before it is read; a timer exactly at the limit gives no warning.
    if (!diagnosis.Usable() || !identity.latencyTimerMs || *identity.latencyTimerMs <= kHighestGoodLatencyTimerMs)
        return;
    const int timer = *identity.latencyTimerMs;
    const std::string warning = "latency timer " + std::to_string(timer) + " ms: " + LatencyCostText(timer, baudRate);
    const std::string advice = "set it to " + std::to_string(kWantedLatencyTimerMs) +
                               " ms: " + LatencyTimerFixCommand(identity.latencyTimerFile) +
                               " (the package's udev rule does it for FTDI adapters)";
    // Appends, so an earlier flow control warning stays in front: "FIRST; latency timer 16 ms:
    // ...".
    diagnosis.warning += (diagnosis.warning.empty() ? "" : "; ") + warning;
    diagnosis.advice += (diagnosis.advice.empty() ? "" : "; ") + advice;
}

// With no program name and PID 42: "in use by a program (PID 42)".
std::string InUseBy(const PortHolder& holder) {
    return "in use by " + (holder.program.empty() ? std::string("a program") : holder.program) + " (PID " +
           std::to_string(holder.pid) + ")";
}

}  // namespace VelmarToolSet
