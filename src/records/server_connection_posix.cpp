#include "records/server_connection_posix.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

namespace records {

namespace {

using namespace std::chrono_literals;

// The server's own limits for each session: a lock another session holds (a table locked
// by hand, a long migration) is waited for only briefly; a statement, a little longer; a
// transaction this side left open (a frozen station) does not keep its locks.
const char* const kSessionSetup =
    "SET client_min_messages = warning; SET lock_timeout = 2000; SET statement_timeout = 30000; "
    "SET idle_in_transaction_session_timeout = 60000";

// Before the address, so that the address's own settings win. Keepalives find a server
// whose host or cable went away; tcp_user_timeout, data the server never acknowledges.
const char* const kKeywords[] = {"application_name", "client_encoding", "keepalives", "keepalives_idle",
                                 "keepalives_interval", "keepalives_count", "tcp_user_timeout", "dbname", nullptr};

// A warning from the server is printed once in the program's life, however often it
// connects; notices (a table that is there already) are not printed at all.
void OnNotice(void*, const PGresult* notice) {
    const char* severity = PQresultErrorField(notice, PG_DIAG_SEVERITY_NONLOCALIZED);
    if (!severity || std::string(severity) != "WARNING") return;
    const std::string text = "records server: " + OneLine(PQresultErrorMessage(notice)) + "\n";
    static std::mutex mutex;
    static std::set<std::string> printed;
    const std::lock_guard<std::mutex> lock(mutex);
    if (!printed.insert(text).second) return;
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}

// How long connecting may take: the address's connect_timeout (libpq counts less than 2 s
// as 2 s), else ours.
std::chrono::seconds ConnectWait(PGconn* connection) {
    std::chrono::seconds wait = kServerConnectWait;
    PQconninfoOption* options = PQconninfo(connection);
    for (PQconninfoOption* option = options; option && option->keyword; ++option) {
        if (std::string(option->keyword) != "connect_timeout" || !option->val) continue;
        const long seconds = std::strtol(option->val, nullptr, 10);
        if (seconds > 0) wait = std::chrono::seconds(std::max(seconds, 2L));
    }
    PQconninfoFree(options);
    return wait;
}

// SQLSTATE classes of a refusal about the data sent: 22 data exception (text the
// database's encoding cannot hold), 23 integrity constraint violation, 54 program limit
// exceeded (an index entry too long). Anything else is the server's or the connection's.
bool RefusedForTheData(const PGresult* result) {
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    if (!state || std::strlen(state) != 5) return false;
    const std::string category(state, 2);
    return category == "22" || category == "23" || category == "54";
}

// The server's reason for a refusal, with its SQLSTATE.
std::string RefusalReason(const PGresult* result) {
    const char* primary = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
    const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
    std::string reason = primary ? primary : "refused";
    for (char& c : reason)
        if (c == '\n') c = ' ';
    return reason + " (SQLSTATE " + (state ? state : "?????") + ")";
}

}  // namespace

std::string OneLine(const char* message) {
    std::string text;
    for (const char* c = message ? message : ""; *c; ++c) {
        const bool space = *c == '\n' || *c == '\r' || *c == '\t' || *c == ' ';
        if (!space)
            text += *c;
        else if (!text.empty() && text.back() != ' ')
            text += ' ';
    }
    if (!text.empty() && text.back() == ' ') text.pop_back();
    return text.empty() ? "no reason given" : text;
}

ServerConnection::ServerConnection(const std::string& address, std::string name, const ServerCutoff* cutoff)
    : name_(std::move(name)), cutoff_(cutoff) {
    Connect(address);
    Execute(kSessionSetup, {}, "cannot set up the session");
}

void ServerConnection::Connect(const std::string& address) {
    const char* values[] = {"software-loader", "UTF8", "1", "10", "5", "3", "20000", address.c_str(), nullptr};
    connection_.reset(PQconnectStartParams(kKeywords, values, 1));
    PGconn* connection = connection_.get();
    if (!connection) Fail("cannot connect: out of memory");
    if (PQstatus(connection) == CONNECTION_BAD) Fail("cannot connect: " + OneLine(PQerrorMessage(connection)));
    PQsetNoticeReceiver(connection, OnNotice, nullptr);
    const std::chrono::seconds limit = ConnectWait(connection);
    const Clock::time_point deadline = Clock::now() + limit;
    PostgresPollingStatusType state = PGRES_POLLING_WRITING;
    for (;;) {
        if (state == PGRES_POLLING_OK) break;
        if (state == PGRES_POLLING_FAILED) Fail("cannot connect: " + OneLine(PQerrorMessage(connection)));
        if (WaitFor(state == PGRES_POLLING_READING ? POLLIN : POLLOUT, deadline) == 0)
            TimeUp("cannot connect", limit);
        state = PQconnectPoll(connection);
    }
    if (PQsetnonblocking(connection, 1) != 0) Fail("cannot connect: " + OneLine(PQerrorMessage(connection)));
}

std::string ServerConnection::ParameterStatus(const char* name) const {
    const char* value = PQparameterStatus(connection_.get(), name);
    return value ? value : "";
}

void ServerConnection::Fail(const std::string& reason, bool lasting) const {
    throw ServerError(name_ + ": " + reason, lasting);
}

short ServerConnection::WaitFor(short events, Clock::time_point deadline) const {
    for (;;) {
        const Clock::time_point end = cutoff_ ? std::min(deadline, cutoff_->At()) : deadline;
        const Clock::time_point now = Clock::now();
        if (now >= end) return 0;
        const int socket = PQsocket(connection_.get());
        if (socket < 0) return POLLERR;  // libpq tells why on the next call
        // In slices: a cutoff set meanwhile is seen within one.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now) + 1ms;
        pollfd ready{socket, events, 0};
        const int n = poll(&ready, 1, static_cast<int>(std::min<std::chrono::milliseconds>(left, 100ms).count()));
        if (n > 0) return ready.revents;
        if (n < 0 && errno != EINTR) return POLLERR;
    }
}

void ServerConnection::TimeUp(const std::string& doing, std::chrono::seconds limit) const {
    busy_ = true;  // whatever the server sends later is never read
    if (cutoff_ && Clock::now() >= cutoff_->At())
        Fail(doing + ": no answer yet at the end; the server is given up on");
    Fail(doing + ": no answer from the server within " + std::to_string(limit.count()) + " s");
}

void ServerConnection::Send(int sent, const std::string& doing) const {
    PGconn* connection = connection_.get();
    if (!sent) Fail(doing + ": " + OneLine(PQerrorMessage(connection)));
    busy_ = true;
    const Clock::time_point deadline = Clock::now() + kServerSilenceWait;
    for (;;) {
        const int unsent = PQflush(connection);
        if (unsent == 0) return;
        if (unsent < 0) Fail(doing + ": " + OneLine(PQerrorMessage(connection)));
        // The server may answer before it takes the rest (an error): read it, then go on.
        const short ready = WaitFor(POLLIN | POLLOUT, deadline);
        if (ready == 0) TimeUp(doing, kServerSilenceWait);
        if ((ready & POLLIN) && !PQconsumeInput(connection)) Fail(doing + ": " + OneLine(PQerrorMessage(connection)));
    }
}

PGresult* ServerConnection::NextResult(const std::string& doing) const {
    PGconn* connection = connection_.get();
    Clock::time_point deadline = Clock::now() + kServerSilenceWait;
    while (PQisBusy(connection)) {
        if (WaitFor(POLLIN, deadline) == 0) TimeUp(doing, kServerSilenceWait);
        if (!PQconsumeInput(connection)) Fail(doing + ": " + OneLine(PQerrorMessage(connection)));
        deadline = Clock::now() + kServerSilenceWait;  // it answers: a long answer may take its time
    }
    PGresult* result = PQgetResult(connection);
    if (!result) busy_ = false;
    return result;
}

PgResult ServerConnection::Execute(const std::string& sql, const std::vector<const char*>& values,
                                   const std::string& doing, Refusal refusal) const {
    if (busy_) Fail(doing + ": the connection was given up on");
    PGconn* connection = connection_.get();
    Send(values.empty() ? PQsendQuery(connection, sql.c_str())
                        : PQsendQueryParams(connection, sql.c_str(), static_cast<int>(values.size()), nullptr,
                                            values.data(), nullptr, nullptr, 0),
         doing);
    PgResult last;
    std::string error;
    std::string refused;  // the server's reason, when it refused the data
    // Every result is taken, an error's too: the connection is only free again after the last.
    while (PGresult* raw = NextResult(doing)) {
        const ExecStatusType status = PQresultStatus(raw);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && error.empty()) {
            error = OneLine(PQresultErrorMessage(raw));
            if (refusal == Refusal::ForTheData && RefusedForTheData(raw)) refused = RefusalReason(raw);
        }
        last.reset(raw);
    }
    if (!refused.empty()) throw ServerRefusal(name_ + ": refused the records: " + refused, refused);
    if (!error.empty()) Fail(doing + ": " + error);
    if (!last) Fail(doing + ": no answer");
    return last;
}

void ServerConnection::Stream(const std::string& sql, const std::vector<const char*>& values,
                              const std::string& doing, const std::function<void(const PGresult* row)>& row) const {
    if (busy_) Fail(doing + ": the connection was given up on");
    PGconn* connection = connection_.get();
    const int sent = PQsendQueryParams(connection, sql.c_str(), static_cast<int>(values.size()), nullptr,
                                       values.data(), nullptr, nullptr, 0) &&
                     PQsetSingleRowMode(connection);
    Send(sent, doing);
    std::string error;
    while (PGresult* raw = NextResult(doing)) {
        const PgResult result(raw);
        const ExecStatusType status = PQresultStatus(raw);
        if (status == PGRES_SINGLE_TUPLE && error.empty())
            row(raw);
        else if (status != PGRES_TUPLES_OK && status != PGRES_SINGLE_TUPLE && error.empty())
            error = OneLine(PQresultErrorMessage(raw));
    }
    if (!error.empty()) Fail(doing + ": " + error);
}

}  // namespace records
