#pragma once
// The line's records server: a PostgreSQL database that every station's records go to.
// The address is a libpq connection string: a URL ("postgresql://host/db?sslmode=verify-full"),
// keyword pairs ("host=... dbname=...") or a service ("service=line1"). A password never
// goes into the address (it would land on command lines, in settings and in logs):
// libpq finds it in ~/.pgpass, a service file or PGPASSWORD.
//
// An uploader makes the server's table and indexes on first connect when missing, under a
// schema version, with a random identity of the database (a database made anew gets a new
// one); nothing there is ever dropped or rewritten. A reader makes nothing, so a role that
// may only SELECT can read. A unit is stored once by its unit id, however often it is sent.
//
// Every call has a limit on this side too: a server that stops answering once connected
// (a frozen proxy, a stopped backend) is given up on, the connection dropped, and the call
// fails with ServerError like any other.
//
// Built with libpq on Linux (server_link_posix.cpp); the Windows build has no libpq and
// keeps its records in the local file only (server_link_windows.cpp).
#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "records/record_source.h"

namespace records {

// "<server>: <reason>", the server named without a password.
class ServerError : public std::runtime_error {
public:
    explicit ServerError(const std::string& what, bool lasting = false)
        : std::runtime_error(what), lasting_(lasting) {}
    // Trying again cannot help (no server support in this build, a newer server schema).
    bool Lasting() const { return lasting_; }

private:
    bool lasting_;
};

// The server refused the units for what they hold (SQLSTATE classes 22 data exception,
// 23 integrity constraint, 54 program limit: text the database's encoding cannot hold, an
// index entry too long): sending them again as they are cannot help, but other units go.
class ServerRefusal : public ServerError {
public:
    ServerRefusal(const std::string& what, std::string reason) : ServerError(what), reason_(std::move(reason)) {}
    // The server's words, with its SQLSTATE.
    const std::string& Reason() const { return reason_; }

private:
    std::string reason_;
};

// Why the address cannot be used ("" when it can): it holds a password, or libpq cannot
// read it.
std::string ServerAddressProblem(const std::string& address);

// The address as shown to people: only its host, port and database (or its service), never
// a user or a password.
std::string ServerDisplayName(const std::string& address);

// How long a call waits for the server when the address sets no connect_timeout, and how
// long a statement may go without a byte from the server (a long answer's rows reset it).
constexpr std::chrono::seconds kServerConnectWait{5};
constexpr std::chrono::seconds kServerSilenceWait{10};

// The moment at which every call of a link gives up, whatever its own limit; set from any
// thread (the end of a run: what waits stays in the file for the next run or a sync).
class ServerCutoff {
public:
    using Clock = std::chrono::steady_clock;
    void CutAt(Clock::time_point when) { at_.store(when.time_since_epoch().count()); }
    Clock::time_point At() const { return Clock::time_point(Clock::duration(at_.load())); }

private:
    std::atomic<Clock::rep> at_{Clock::time_point::max().time_since_epoch().count()};
};

// How many units go to the server in one statement (one transaction).
constexpr size_t kUploadBatch = 100;

class ServerLink : public RecordSource {
public:
    // Sends the units in one transaction; those the server has already are left as they
    // are. Throws ServerError (ServerRefusal when one of them is refused for what it
    // holds); then none of them may be taken as stored.
    virtual void Upload(const std::vector<UnitRecord>& units) = 0;
    // The server's name for messages.
    virtual const std::string& Name() const = 0;
    // The database's identity (made with its schema; "" for a reader of a server that has
    // no schema yet).
    virtual const std::string& Identity() const = 0;
    // The database's text encoding as the server names it ("UTF8", "LATIN1", ...).
    virtual const std::string& Encoding() const = 0;
    // How many units of `station` the server holds. Throws ServerError.
    virtual size_t CountUnits(const std::string& station) const = 0;
};

// Whether this build can reach a records server at all (the Windows build cannot).
bool ServerLinkBuilt();

// Connects to upload: makes the server's table when missing. Throws ServerError. The
// link's calls give up at `cutoff` too, when given; it must outlive the link.
std::unique_ptr<ServerLink> ConnectToServer(const std::string& address, const ServerCutoff* cutoff = nullptr);
// Connects to read only: makes nothing (a server without the table holds no units).
std::unique_ptr<ServerLink> ConnectToServerForReading(const std::string& address,
                                                      const ServerCutoff* cutoff = nullptr);

}  // namespace records
