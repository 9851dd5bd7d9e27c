#include "gui/no_ports_text.h"

wxString NoSerialPortsText() {
    return "No serial ports found: plug in a USB serial adapter, check that your user may open serial ports "
           "(the dialout group), or run with --simulate N to try the program with simulated receivers.";
}
