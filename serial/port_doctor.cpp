// The parts of the port doctor that every system shares.
#include "serial/port_doctor.h"

namespace VelmarToolSet {

namespace {

// The space after \x94 also ends that escape, which would otherwise take in a hex digit following
// it.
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
    // An unusable port shows its problem only; a warning counts just for a port that opens.
    if (!Usable()) return problem;
    return warning.empty() ? "ok" : "ok, but " + warning;
}

std::string PortDiagnosis::OneLine() const {
    std::string text = device + ": " + Verdict();
    if (!advice.empty()) text += kDash + advice;
    return text;
}

// An unreadable program name still gives a full phrase: PID 812 without a name reads "in use by a
// program (PID 812)".
std::string InUseBy(const PortHolder& holder) {
    return "in use by " + (holder.program.empty() ? std::string("a program") : holder.program) + " (PID " +
           std::to_string(holder.pid) + ")";
}

}  // namespace VelmarToolSet
