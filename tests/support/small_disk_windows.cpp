#include "support/small_disk.h"

namespace sl_test {

// Windows has no file system a test can mount of its own: the tests that need one skip.
SmallDisk::SmallDisk(const char*) : why_("no small file system can be mounted on Windows") {}

SmallDisk::~SmallDisk() = default;

void SmallDisk::Fill(const std::string&) const {}

}  // namespace sl_test
