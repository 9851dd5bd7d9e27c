#pragma once
// One connection to the records server through libpq, used without blocking: every wait
// for the server is a poll() with a deadline, so a server that stops answering once
// connected (a frozen proxy, a stopped backend) fails the call instead of holding it, and
// the program's end, forever. The server keeps limits of its own for each session (a lock
// waited for, a statement, a transaction left open); the connection has TCP keepalives;
// the server's notices are not printed, a warning only once.
//
// Linux only: the Windows build has no libpq.
#include <libpq-fe.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "records/server_link.h"

namespace records {

struct PgResultClear {
    void operator()(PGresult* result) const { PQclear(result); }
};
using PgResult = std::unique_ptr<PGresult, PgResultClear>;

// libpq's messages end in a line end and may run over lines and hold tabs: one line.
std::string OneLine(const char* message);

class ServerConnection {
public:
    // Connects and sets the session up. Throws ServerError ("<name>: cannot connect: <why>").
    ServerConnection(const std::string& address, std::string name, const ServerCutoff* cutoff);
    ServerConnection(const ServerConnection&) = delete;
    ServerConnection& operator=(const ServerConnection&) = delete;

    // What an error about the data sent throws.
    enum class Refusal {
        AsFailure,   // ServerError, as any other
        ForTheData,  // ServerRefusal: the statement's data cannot be stored, the server is fine
    };

    // Runs the SQL (one statement with its $n values, or several without any) and returns
    // the last result. Throws ServerError ("<name>: <doing>: <why>"), or ServerRefusal for
    // a refusal of the data when `refusal` says so.
    PgResult Execute(const std::string& sql, const std::vector<const char*>& values, const std::string& doing,
                     Refusal refusal = Refusal::AsFailure) const;

    // Runs one query row by row (libpq's single-row mode): the answer is never held whole.
    // `row` gets each row's result. Throws ServerError as Execute does.
    void Stream(const std::string& sql, const std::vector<const char*>& values, const std::string& doing,
                const std::function<void(const PGresult* row)>& row) const;

    [[noreturn]] void Fail(const std::string& reason, bool lasting = false) const;

    // A value the server reported for the session ("" when it did not), e.g. "server_encoding".
    std::string ParameterStatus(const char* name) const;

private:
    using Clock = std::chrono::steady_clock;

    struct Finish {
        void operator()(PGconn* connection) const { PQfinish(connection); }
    };

    void Connect(const std::string& address);
    // Waits until the socket is ready for `events`, or `deadline` or the cutoff passes:
    // the events that came, 0 when the time is up.
    short WaitFor(short events, Clock::time_point deadline) const;
    [[noreturn]] void TimeUp(const std::string& doing, std::chrono::seconds limit) const;
    // Sends what `sent` (a PQsend* call's outcome) queued.
    void Send(int sent, const std::string& doing) const;
    // The next result of the statement sent, null after the last one.
    PGresult* NextResult(const std::string& doing) const;

    const std::string name_;
    const ServerCutoff* const cutoff_;
    std::unique_ptr<PGconn, Finish> connection_;
    // A statement is under way: a call given up on (or thrown out of) left its answer
    // unread, so the connection cannot take another.
    mutable bool busy_ = false;
};

}  // namespace records
