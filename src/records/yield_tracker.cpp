#include "records/yield_tracker.h"

#include <cstdio>
#include <exception>

#include "records/record_store.h"

namespace records {

void YieldTracker::LoadFrom(const std::string& path) {
    try {
        const RecordStore store(path, RecordStore::Access::ReadOnly);
        Load(store.QueryOutcomes({}));
    } catch (const std::exception&) {
        // Missing, unreadable or newer: the writer says so once; the yields start empty.
    }
}

void YieldTracker::Load(const std::vector<UnitOutcome>& newestFirst) {
    for (const UnitOutcome& outcome : newestFirst) outcomes_[outcome.port].push_back(outcome);
}

bool YieldTracker::Add(const UnitRecord& record) {
    const std::string& port = record.PortName();
    const bool before = Yield(port).failingInARow;
    outcomes_[port].push_front({port, record.result, record.station});
    return !before && Yield(port).failingInARow;
}

PortYield YieldTracker::Yield(const std::string& port) const {
    const auto found = outcomes_.find(port);
    if (found == outcomes_.end()) {
        PortYield none;
        none.port = port;
        return none;
    }
    const std::vector<UnitOutcome> newestFirst(found->second.begin(), found->second.end());
    const std::vector<PortYield> yields = ComputeYield(newestFirst, lastUnits_);
    return yields.empty() ? PortYield{port} : yields.front();
}

std::string DescribeYield(const PortYield& yield) {
    if (yield.units == 0) return "No units recorded";
    return "Yield " + YieldText(yield.recentUnits, yield.recentFailures) + " of the last " +
           std::to_string(yield.recentUnits) + " units (" + std::to_string(yield.recentUnits - yield.recentFailures) +
           " good), " + YieldText(yield.units, yield.failures) + " of all " + std::to_string(yield.units);
}

}  // namespace records
