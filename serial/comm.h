#pragma once
// The serial port contract. One Comm object per worker, used by that one thread.
#include <string>

namespace VelmarToolSet {

class Comm {
public:
    virtual ~Comm() = default;

    // Opens and configures the port (8N1 at the stored rate, raw, purged).
    // False when it cannot be opened or configured; the port is then closed.
    virtual bool Open() = 0;

    // Hands all bytes to the system; waits at most 10 ms per byte + 5 s for them to be
    // taken. Never blocks forever. Always returns 0; failures are not reported.
    virtual int Write(const void* bytes, unsigned length) = 0;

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

    // Why the last Open failed, in words an operator can act on ("" when it did not).
    virtual std::string LastError() const { return {}; }
    // The last Open failed because another program (or line) holds the port: it may
    // open once that one lets go.
    virtual bool IsBusy() const { return false; }
};

}  // namespace VelmarToolSet
