#pragma once
// A receiver played from fuzz input on the tests' in-memory port (support/fake_comm.h).
// The input is a list of arrivals, each a length byte and that many bytes; a length of 0
// is a read attempt that finds nothing. A read attempt takes at most one arrival, as a
// real one takes what has come. When the input runs out the cable is pulled ("end of
// input"), or, with AtEnd::Silence, the line just stays silent; an input without arrivals
// does not open. Workers that measure their time-outs on the port's own clock
// (FakeComm::Now) see them pass at once and never wait on the real clock.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "support/fake_comm.h"

namespace sl_fuzz {

enum class AtEnd { Lost, Silence };

// Scripts `port` with the input's arrivals; returns every byte the receiver sends, in order.
inline std::string FeedInput(sl_test::FakeComm& port, const uint8_t* data, size_t size, AtEnd atEnd = AtEnd::Lost) {
    std::string stream;
    size_t at = 0;
    while (at < size) {
        const size_t length = std::min<size_t>(data[at], size - at - 1);
        const std::string arrival(reinterpret_cast<const char*>(data + at + 1), length);
        if (arrival.empty())
            port.FeedSilence(1);
        else
            port.Feed(arrival);
        stream += arrival;
        at += 1 + length;
    }
    if (at == 0) port.SetOpenResult(false);
    if (atEnd == AtEnd::Lost) port.UnplugAtEnd("end of input");
    return stream;
}

}  // namespace sl_fuzz
