/*
 * Supplies the POSIX expectations; a missing file and a missing folder share one text, since both
 * give ENOENT.
 */
#include "support/system_texts.h"

namespace sl_test {

std::string MissingFileReason() { return "No such file or directory"; }
std::string MissingFolderReason() { return "No such file or directory"; }

std::vector<std::string> SampleDeviceNames() { return {"/dev/ttyUSB1", "/dev/ttyS0", "/dev/ttyACM7"}; }

}  // namespace sl_test
