#pragma once
// The serial port contract. One Comm object per worker, used by that one thread.
#include <functional>
#include <string>

namespace VelmarToolSet {

// Asked while a write or a close waits on the line: true ends the wait early.
using StopCheck = std::function<bool()>;

class Comm {
public:
    virtual ~Comm() = default;

    // Opens and configures the port (8N1 at the stored rate, raw, purged).
    // False when it cannot be opened or configured; the port is then closed.
    virtual bool Open() = 0;

    // Hands the bytes to the system in pieces: it waits at most about 100 ms at a time for
    // room, asks the stop check between the waits, and gives up once 10 ms per byte + 5 s
    // have passed. Returns how many bytes the system took (0 to length); fewer than
    // `length` is a failed write, and WriteFailure() says why.
    virtual int Write(const void* bytes, unsigned length) = 0;

    // Why the last Write took fewer bytes than it was given ("" when it took them all).
    virtual std::string WriteFailure() const { return {}; }

    // The check that Write, and Close while output still waits to leave, ask between their
    // waits; a stop makes them give up (Close then throws the waiting output away). The
    // thread that owns the port sets it; an empty check never stops. A port whose writes
    // and close never wait may ignore it.
    virtual void SetStopCheck(StopCheck check) { (void)check; }

    // Reads until `length` bytes came or three read attempts were made; each attempt
    // returns waiting bytes at once, else waits up to 100 ms. Returns the count read.
    // A complete read resets the short-read count, a short one increases it.
    // A failed attempt (EIO, closed peer) still takes its 100 ms.
    virtual unsigned Read(void* buffer, unsigned length) = 0;

    // Takes the bytes that have already arrived, up to `length`, without waiting; 0 when
    // none wait. A non-empty result counts as a complete read (resets the short-read
    // count); an empty one leaves the count alone. The protocol worker drains a busy line
    // with it in chunks and falls back on Read(1 byte) to wait on a silent one. The
    // default never finds data, so a port without it is served one Read at a time.
    virtual unsigned ReadWaiting(void* buffer, unsigned length) {
        (void)buffer;
        (void)length;
        return 0;
    }

    // More than 20 consecutive short reads.
    virtual bool IsLinkDead() = 0;
    virtual void ResetLinkDead() = 0;
    virtual void Close() = 0;

    // Same rate: true, nothing touched. Otherwise close, store, reset count, Open().
    virtual bool SetBaudRate(int baudRate) = 0;

    // True once the device went away under an open port: a read or write failed with
    // EIO/ENXIO/ENODEV, or the line hung up. Silence is not loss. Cleared by a
    // successful Open.
    virtual bool IsPortLost() const { return false; }
    // Why the port was lost, in words an operator can act on ("" when it was not).
    virtual std::string LostReason() const { return {}; }

    // What the last Open could not set up for full speed, with what it costs (an
    // adapter's latency timer that could not be shortened); "" when nothing.
    virtual std::string PortWarning() const { return {}; }

    // Why the last Open failed, in words an operator can act on ("" when it did not).
    virtual std::string LastError() const { return {}; }
    // The last Open failed because another program (or line) holds the port: it may
    // open once that one lets go.
    virtual bool IsBusy() const { return false; }
};

}  // namespace VelmarToolSet
