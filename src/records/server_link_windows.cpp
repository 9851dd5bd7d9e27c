#include "records/server_link.h"

namespace records {

namespace {

const char* const kNotAvailable =
    "records server: not available in this build (the Windows build keeps its records in the local file only)";

}  // namespace

std::string ServerAddressProblem(const std::string&) { return ""; }

// The address is not read without libpq: it is not shown, lest it hold a password.
std::string ServerDisplayName(const std::string&) { return "records server"; }

bool ServerLinkBuilt() { return false; }

std::unique_ptr<ServerLink> ConnectToServer(const std::string&, const ServerCutoff*) {
    throw ServerError(kNotAvailable, true);
}

std::unique_ptr<ServerLink> ConnectToServerForReading(const std::string&, const ServerCutoff*) {
    throw ServerError(kNotAvailable, true);
}

}  // namespace records
