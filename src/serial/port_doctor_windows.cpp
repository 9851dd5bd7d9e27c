// The port doctor on Windows: the port opened as PCCOM opens it, exclusively, and the
// system's own words for what went wrong.
#include "serial/port_doctor.h"

#include <windows.h>

#include "platform/windows_text.h"

namespace VelmarToolSet {

namespace {

PortDiagnosis NotASerialPort(const std::string& device, DWORD error) {
    return MakeDiagnosis(device, PortProblem::NotATty, "not a serial port (" + platform::SystemErrorText(error) + ")",
                         "pick a COM port that \"ports\" lists");
}

// Output flow control holds every byte back while its input line is low, and a 3-wire
// cable never raises it. The program keeps the flow control the port has.
std::string FlowControlWarning(HANDLE port, const DCB& settings) {
    if (!settings.fOutxCtsFlow && !settings.fOutxDsrFlow) return "";
    const std::string lines = settings.fOutxCtsFlow && settings.fOutxDsrFlow ? "CTS and DSR"
                              : settings.fOutxCtsFlow                        ? "CTS"
                                                                             : "DSR";
    DWORD status = 0;
    const bool known = ::GetCommModemStatus(port, &status) != 0;  // not every driver says
    const bool low = (settings.fOutxCtsFlow && !(status & MS_CTS_ON)) || (settings.fOutxDsrFlow && !(status & MS_DSR_ON));
    if (known && low)
        return "hardware flow control (" + lines + ") is on and the line is low: nothing goes out until the "
               "receiver raises it, which a 3-wire cable never does";
    return "hardware flow control (" + lines + ") is on: nothing goes out while the line is low, and a 3-wire "
           "cable never raises it";
}

}  // namespace

std::vector<PortHolder> FindPortHolders(const std::string& /*device*/, const std::string& /*root*/) {
    return {};  // Windows does not say which program holds a port
}

PortDiagnosis DiagnoseOpenError(const std::string& device, int error, const std::string& /*root*/) {
    const DWORD code = static_cast<DWORD>(error);
    switch (code) {
    case ERROR_SUCCESS:
        return MakeDiagnosis(device, PortProblem::None, "", "");
    // A serial port opens once at a time: another program's open refuses ours.
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        return MakeDiagnosis(device, PortProblem::Busy, "in use by another program (" + platform::SystemErrorText(code) + ")",
                             "close the program that has it open (a terminal, another loader, a modem or phone "
                             "tool), or pick another port; if none has it, ask an administrator for access to it");
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_DEV_NOT_EXIST:
        return MakeDiagnosis(device, PortProblem::Vanished, "no such port (" + platform::SystemErrorText(code) + ")",
                             "plug the adapter in again (into the same socket it comes back on its line), or pick "
                             "a port that \"ports\" lists");
    default:
        return MakeDiagnosis(device, PortProblem::Other, "cannot open (" + platform::SystemErrorText(code) + ")", "");
    }
}

PortDiagnosis DiagnosePort(const std::string& device, const std::string& root) {
    HANDLE port = ::CreateFileW(platform::WideFromUtf8(device).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                0, nullptr);
    if (port == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        return DiagnoseOpenError(device, static_cast<int>(error), root);
    }
    DCB settings{};
    settings.DCBlength = sizeof(settings);
    const bool isSerialPort = ::GetCommState(port, &settings) != 0;
    const DWORD error = ::GetLastError();
    const std::string flowControl = isSerialPort ? FlowControlWarning(port, settings) : "";
    ::CloseHandle(port);
    if (!isSerialPort) return NotASerialPort(device, error);
    PortDiagnosis usable = MakeDiagnosis(
        device, PortProblem::None, "",
        flowControl.empty() ? "" : "switch it off: Device Manager, the port's Properties, Port Settings, Flow control: None");
    usable.warning = flowControl;
    return usable;
}

}  // namespace VelmarToolSet
