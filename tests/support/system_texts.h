#pragma once
// What differs between the systems in the tests' expectations: the system's own words for a
// missing file or folder, and device names in the form the system's ports have.
#include <string>
#include <vector>

namespace sl_test {

// The reason the system gives for opening a file that is not there, and one in a folder
// that is not there.
std::string MissingFileReason();
std::string MissingFolderReason();

// Three serial device names of this system, each in the form a port opens by.
std::vector<std::string> SampleDeviceNames();

}  // namespace sl_test
