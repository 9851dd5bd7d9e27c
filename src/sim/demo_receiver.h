#pragma once
// The receivers of --simulate in both programs: boxes that print a console as real ones
// do (a boot banner, a line per programmed image, the result) and take a list's images
// one after the other, rebooting between them.
#include "sim/receiver_options.h"

namespace VelmarToolSet {

// `baudRate` 0 runs at full speed; `images` is the length of the list they are sent.
ReceiverOptions DemoReceiverOptions(int baudRate, int images);

}  // namespace VelmarToolSet
