#include "records/unit_record.h"

namespace records {

namespace {
const char* const kKindNames[] = {"upgrade", "read-back"};
const char* const kResultNames[] = {"ok", "failed", "stopped", "port lost", "timed out"};
}  // namespace

const char* KindName(UnitKind kind) { return kKindNames[static_cast<int>(kind)]; }

std::optional<UnitKind> KindFromName(const std::string& name) {
    for (int i = 0; i < 2; ++i)
        if (name == kKindNames[i]) return static_cast<UnitKind>(i);
    return std::nullopt;
}

const char* ResultName(UnitResult result) { return kResultNames[static_cast<int>(result)]; }

std::optional<UnitResult> ResultFromName(const std::string& name) {
    for (int i = 0; i < 5; ++i)
        if (name == kResultNames[i]) return static_cast<UnitResult>(i);
    return std::nullopt;
}

bool IsFailure(UnitResult result) { return result != UnitResult::Ok && result != UnitResult::Stopped; }

}  // namespace records
