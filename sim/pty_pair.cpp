/*
 * Opens a pseudo-terminal pair with openpty, sets raw mode on both ends and makes the master alone
 * non-blocking. Closed descriptors become -1, so Close may follow CloseMaster and run again in the
 * destructor without closing a reused number.
 */
#include "sim/pty_pair.h"

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace VelmarToolSet {

bool MakeRaw(int fd) {
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) return false;
    ::cfmakeraw(&tio);
    // CLOCAL ignores the modem control lines, and CREAD lets the terminal receive.
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cc[VMIN] = 1;  // non-blocking reads say EAGAIN, not 0, when empty
    tio.c_cc[VTIME] = 0;
    return ::tcsetattr(fd, TCSANOW, &tio) == 0;
}

PtyPair::PtyPair() {
    char name[256] = {};
    if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0)
        throw std::system_error(errno, std::generic_category(), "openpty");
    slavePath_ = name;
    MakeRaw(master_);
    MakeRaw(slave_);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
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
