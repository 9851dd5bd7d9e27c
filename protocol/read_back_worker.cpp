// Placeholder until the read-back worker lands: it gives the parked port back and
// leaves the line idle.
#include "protocol/read_back_worker.h"

#include "protocol/line_manager.h"
#include "protocol/upgrade_line.h"

namespace VelmarToolSet {

void ReadBackWorkerEntry(int lineIndex, std::shared_ptr<ReadBackJob> job) {
    (void)job;
    UpgradeLine& line = *TheLineManager().Line(lineIndex);
    line.TakePort();
    line.SetIdle(true);
}

}  // namespace VelmarToolSet
