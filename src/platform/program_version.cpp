#include "platform/program_version.h"

#include "sl_version.h"

namespace platform {

std::string ProgramVersion() { return SL_VERSION; }

std::string ProgramRevision() { return SL_REVISION; }

std::string VersionText(const std::string& program) {
    std::string text = program + " " + ProgramVersion();
    if (!ProgramRevision().empty()) text += " (git " + ProgramRevision() + ")";
    return text;
}

}  // namespace platform
