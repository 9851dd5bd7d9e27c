#pragma once
// The simulated receiver's end of the serial cable. The simulators (BootLoaderPlayer,
// SimulatedSender, PacedWriter) talk to the PC only through it, so the same receiver
// plays on either kind of cable:
//   - a pseudo-terminal (POSIX): the master side is this end, the PC opens the slave
//     device with its ordinary serial port (PCCOM);
//   - an in-memory port pair (every system): two byte queues in the process, the PC side
//     a Comm of its own (MemoryComm). Windows has no pseudo-terminals, so --simulate
//     uses this one there.
// The object lives as long as its owner: pulling the cable and plugging one in again
// change what it is connected to, not the object. Called on the owner's thread, except
// Wake(), which any thread may call.
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

namespace VelmarToolSet {

class MemoryPort;

enum class CableKind {
    System,    // the system's pseudo-terminals where it has them, else the in-memory pair
    InMemory,  // the in-memory port pair
};

class CableEnd {
public:
    using Clock = std::chrono::steady_clock;
    // What Wait waits for besides the time and a wake-up.
    enum class Await { Nothing, Input, Room };

    virtual ~CableEnd() = default;

    // What the PC opens: the pseudo-terminal's device (or the stable link to it), or the
    // in-memory port's name. Changes when a new pseudo-terminal is plugged in.
    virtual std::string PcSide() const = 0;
    // The in-memory port behind this end; empty for a pseudo-terminal.
    virtual std::shared_ptr<MemoryPort> InMemoryPort() { return nullptr; }

    virtual bool Plugged() const = 0;
    // Takes up to `length` waiting bytes without waiting: their count, 0 when none wait,
    // -1 when the line fails (nobody holds the PC side, or the cable is out).
    virtual std::ptrdiff_t Read(char* buffer, size_t length) = 0;
    // Hands over what the line takes now, without waiting: the count taken, 0 when the
    // line has no room, -1 when it fails.
    virtual std::ptrdiff_t Write(const char* bytes, size_t length) = 0;
    // Waits until `what` is there, `until` passes or a wake-up is pending. May return early.
    virtual void Wait(Await what, Clock::time_point until) = 0;

    // Makes every Wait return at once until ClearWake (a stop or a cable request). Any thread.
    virtual void Wake() = 0;
    virtual void ClearWake() = 0;

    // Pulls the cable: the PC side sees its port lost.
    virtual void Pull() = 0;
    // Plugs a fresh cable in (a no-op when plugged); throws std::runtime_error (or
    // std::system_error) when there is none to be had.
    virtual void PlugIn() = 0;
};

// A plugged-in end of that kind. `linkPath` (pseudo-terminals only): a symbolic link to
// the current device that stays the same across Pull and PlugIn; "" for none.
std::unique_ptr<CableEnd> MakeCableEnd(CableKind kind, const std::string& linkPath = "");

// The system's own kind of cable end (one file per system): a pseudo-terminal on POSIX,
// the in-memory pair on Windows.
std::unique_ptr<CableEnd> MakeSystemCableEnd(const std::string& linkPath);

}  // namespace VelmarToolSet
