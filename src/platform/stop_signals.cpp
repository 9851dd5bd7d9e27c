#include "platform/stop_signals.h"

namespace VelmarToolSet {

void StopSignals::Received(int signalNumber) {
    if (!requested_.exchange(true)) {
        if (onStop_) onStop_();
        return;
    }
    if (stopping_.load()) EndAtOnce(signalNumber);
}

}  // namespace VelmarToolSet
