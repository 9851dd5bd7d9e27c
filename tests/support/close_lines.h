#pragma once
// Closes every line of the installed line manager and waits for its worker, as a front end
// does when it ends. Header-only and free of the test framework, so benchmarks use it too.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "protocol/line_manager.h"
#include "protocol/upgrade_line.h"
#include "upgrade_data/observer.h"

namespace sl_test {

// Closes each line, waits until it is idle (calling `pump` meanwhile, so that posted events
// do not pile up), joins its worker and takes `observer` (if any) off its record. A line
// that does not close within `giveUp` ends the process loudly: a worker that ignores Close
// must fail the run, not hang it.
inline void CloseAndJoinLines(const std::function<void()>& pump, VelmarToolSet::Observer* observer = nullptr,
                              std::chrono::seconds giveUp = std::chrono::seconds(60)) {
    VelmarToolSet::UpgradeLineManager& manager = VelmarToolSet::TheLineManager();
    for (int i = 0; i < manager.Count(); ++i) {
        manager.Line(i)->Close();
        const auto deadline = std::chrono::steady_clock::now() + giveUp;
        while (!manager.Line(i)->IsIdle()) {
            if (std::chrono::steady_clock::now() > deadline) {
                std::fprintf(stderr, "line %d did not close within %lld s\n", i, static_cast<long long>(giveUp.count()));
                std::fflush(nullptr);
                std::_Exit(1);
            }
            pump();
        }
        manager.Line(i)->JoinWorker();
        if (!observer) continue;
        auto& observers = manager.LineInfo(i)->Observers;
        observers.erase(std::remove(observers.begin(), observers.end(), observer), observers.end());
    }
}

}  // namespace sl_test
