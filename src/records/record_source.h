#pragma once
// Where records are read from: the station's own file (RecordStore) or the line's server
// (ServerLink). Tables and yields are made from either through this one interface.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "records/unit_record.h"

namespace records {

struct RecordFilter {
    std::string since;                // canonical UTC time (see CanonicalUtc); units that ended then or later
    std::string port;                 // matches the device, the by-path or by-id name or the port name; "" = every port
    std::vector<UnitResult> results;  // empty = every result
    std::string station{};            // "" = every station (the initializer spares older brace lists)
    // false: the units come without their console text, most of a unit's size, for those
    // that do not show it (the report); true: whole.
    bool consoleText = true;
};

// Just what a yield needs of a unit.
struct UnitOutcome {
    std::string port;  // UnitRecord::PortName()
    UnitResult result = UnitResult::Ok;
    std::string station{};
};

class RecordSource {
public:
    virtual ~RecordSource() = default;
    // Matching units, newest end time first. Each source throws its own error type,
    // derived from std::runtime_error, whose text names the source and the reason.
    virtual std::vector<UnitRecord> Query(const RecordFilter& filter) const = 0;
    virtual std::vector<UnitOutcome> QueryOutcomes(const RecordFilter& filter) const = 0;
    // The units Query gives, in pages of at most `pageSize` handed to `take` one after the
    // other, so that a reader over a million units never holds them all.
    using PageTaker = std::function<void(std::vector<UnitRecord>& page)>;
    virtual void QueryInPages(const RecordFilter& filter, size_t pageSize, const PageTaker& take) const = 0;
};

}  // namespace records
