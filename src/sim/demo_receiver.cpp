/*
 * Fills in options for a simulated receiver; fields not set here keep their defaults.
 */
#include "sim/demo_receiver.h"

#include <algorithm>

namespace VelmarToolSet {

ReceiverOptions DemoReceiverOptions(int baudRate, int images) {
    ReceiverOptions options;
    options.baudRate = baudRate;
    // A count of 0 or less becomes 1.
    options.imagesPerReceiver = std::max(1, images);
    options.banner = "\r\nBoot loader 1.0 (simulated)\r\nSerial upgrade: waiting for the PC ...\r\n";
    options.consoleLog = true;
    return options;
}

}  // namespace VelmarToolSet
