/*
 * Opens a pseudo-terminal pair: the master first, then the slave under the name the master
 * reports, both set to raw mode. A closed descriptor is held as -1, so closing twice does nothing.
 */
#include "sim/pty_pair.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "serial/raw_line_mode_posix.h"

namespace VelmarToolSet {

namespace {

[[noreturn]] void Fail(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

}  // namespace

PtyPair::PtyPair() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master_ < 0) Fail("posix_openpt");
    char name[256] = {};
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0 || ::ptsname_r(master_, name, sizeof name) != 0) {
        // Close may overwrite errno, and Fail builds its exception from errno. A throwing
        // constructor runs no destructor, so Close must be called here.
        const int error = errno;
        Close();
        errno = error;
        Fail("pseudo-terminal set-up");
    }
    slavePath_ = name;
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) {
        const int error = errno;
        Close();
        errno = error;
        Fail("opening the pseudo-terminal");
    }
    SetRawLineMode(master_);
    SetRawLineMode(slave_);
}

PtyPair::~PtyPair() { Close(); }

void PtyPair::CloseMaster() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
}

void PtyPair::Close() {
    CloseMaster();
    if (slave_ >= 0) ::close(slave_);
    slave_ = -1;
}

}  // namespace VelmarToolSet
