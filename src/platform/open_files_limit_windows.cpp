#include "platform/open_files_limit.h"

namespace platform {

void RaiseOpenFilesLimit() {}

}  // namespace platform
