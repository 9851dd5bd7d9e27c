#pragma once
#include <string>

namespace platform {

// The program's version as the build states it ("1.0.0"), stored in every record.
std::string ProgramVersion();

// The git revision the build was configured from ("1a2b3c4-dirty"), empty outside a checkout.
std::string ProgramRevision();

// What --version prints: "software-loader-cli 1.0.0 (git 1a2b3c4-dirty)", or without the
// revision part when there is none.
std::string VersionText(const std::string& program);

}  // namespace platform
