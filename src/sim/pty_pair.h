#pragma once
// A pseudo-terminal pair for simulated receivers: the master side is the receiver's
// end of the cable, the slave path is what a PCCOM opens as its serial device.
#include <string>

namespace VelmarToolSet {

class PtyPair {
public:
    // Opens the pair with both ends in raw mode; throws std::system_error on failure.
    PtyPair();
    ~PtyPair();

    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    // Non-blocking master descriptor; -1 once closed.
    int MasterFd() const { return master_; }
    const std::string& SlavePath() const { return slavePath_; }

    // Pulls the cable: closes the master (the PC side then sees EIO / a hang-up).
    void CloseMaster();
    void Close();

private:
    int master_ = -1;
    // Held open for the pair's life: without a slave holder the master reports a
    // hang-up until somebody opens the device.
    int slave_ = -1;
    std::string slavePath_;
};

}  // namespace VelmarToolSet
