#include "gui/no_ports_text.h"

wxString NoSerialPortsText() {
    return "No serial ports found: plug in a USB serial adapter (check Device Manager), or run with "
           "--simulate N to try the program with simulated receivers.";
}
