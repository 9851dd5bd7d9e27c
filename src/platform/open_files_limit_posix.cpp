#include "platform/open_files_limit.h"
#include "platform/open_files_limit_posix.h"

#include <sys/resource.h>

#include <cerrno>

namespace platform {

void RaiseOpenFilesLimit() {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);  // refused: the program runs with the limit it has
}

std::string TooManyOpenFilesText(int error) {
    if (error != EMFILE && error != ENFILE) return "";
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return "too many open files";
    return "too many open files (limit " + std::to_string(limit.rlim_cur) + ")";
}

}  // namespace platform
