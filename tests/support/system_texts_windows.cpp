/*
 * Supplies the Windows expectations, where a missing file and folder have different texts.
 */
#include "support/system_texts.h"

namespace sl_test {

std::string MissingFileReason() { return "File not found"; }
std::string MissingFolderReason() { return "Path not found"; }

std::vector<std::string> SampleDeviceNames() { return {"COM3", "COM4", "\\\\.\\COM12"}; }

}  // namespace sl_test
