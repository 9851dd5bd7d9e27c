#pragma once
// Each port's yield as a run goes on: the outcomes already in the records file, loaded
// once at start, and every unit the run records after. Both programs use it to show a
// port's recent yield and to warn about a port whose last units all failed. Not
// thread-safe: used on the thread that handles the lines' events.
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "records/port_yield.h"
#include "records/unit_record.h"

namespace records {

class YieldTracker {
public:
    explicit YieldTracker(int lastUnits = kDefaultYieldUnits) : lastUnits_(lastUnits) {}

    // Takes the outcomes of the file at `path`, if it holds any. A file that cannot be
    // read adds nothing: the record writer reports it.
    void LoadFrom(const std::string& path);
    // `newestFirst` as RecordStore::QueryOutcomes gives it; older than what is tracked.
    void Load(const std::vector<UnitOutcome>& newestFirst);

    // A unit just recorded. True when its port has now failed kFailuresInARow times in
    // a row and had not before this unit (so a warning is given once per run of failures).
    bool Add(const UnitRecord& record);

    // The port's yield (by UnitRecord::PortName); all zero for a port never seen.
    PortYield Yield(const std::string& port) const;

private:
    const int lastUnits_;
    std::map<std::string, std::deque<UnitOutcome>> outcomes_;  // per port, newest first
};

// "Yield 96.0% of the last 50 units (48 good), 97.5% of all 400", for a tooltip or a
// status line; "No units recorded" for a port without any.
std::string DescribeYield(const PortYield& yield);

}  // namespace records
