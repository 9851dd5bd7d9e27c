#pragma once
// A private PostgreSQL 15 server for tests: made with initdb in a fresh temp folder and
// run with pg_ctl from /usr/lib/postgresql/15/bin, as the unprivileged user "postgres"
// when the tests run as root (as the current user otherwise), listening on a free port of
// 127.0.0.1 and on a socket in its folder. The test role "loader" logs in over TCP with a
// password (SCRAM); the superuser over the socket without one.
//
// Stopped (pg_ctl stop -m fast) and removed when the object goes. Should the test program
// die first, a watchdog process started with the server kills it and removes the folder.
#include <sys/types.h>

#include <string>
#include <vector>

namespace sl_test {

class PostgresServer {
public:
    static constexpr const char* kRole = "loader";
    static constexpr const char* kPassword = "line-test-password";

    PostgresServer();
    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    // Empty when the server runs; else what failed (with the tools' output).
    const std::string& Failure() const { return failure_; }
    int Port() const { return port_; }

    // A new database owned by the test role; "" on failure (see Failure).
    std::string CreateDatabase(const std::string& name);
    // The same in LATIN1, as an older line's database may be (its text cannot hold Chinese).
    std::string CreateLatin1Database(const std::string& name);
    // Drops the database, ending the sessions still in it; false with Failure set.
    bool DropDatabase(const std::string& name);
    // A role (password kPassword) that may only read the records tables of `database`
    // (those there now); false with Failure set.
    bool CreateReadOnlyRole(const std::string& role, const std::string& database);
    // The address the programs under test use: no password in it.
    std::string Url(const std::string& database) const;
    std::string UrlAs(const std::string& role, const std::string& database) const;
    // The test role's address over the server's socket (keyword pairs).
    std::string SocketAddress(const std::string& database) const;

    // pg_ctl stop -m immediate: the server dies as in a crash.
    bool StopImmediately();
    bool StopFast();
    bool Start();

    // Runs SQL as the superuser in `database`; the first column of each row, or the error
    // as the only row, starting with "ERROR: ".
    std::vector<std::string> Column(const std::string& database, const std::string& sql) const;

private:
    // Runs SQL as the superuser; false with failure_ set.
    bool Execute(const std::string& database, const std::string& sql);
    // Runs one of PostgreSQL's programs as the server's user; false with failure_ set.
    bool RunTool(const std::string& tool, const std::vector<std::string>& args);
    void StartWatchdog();

    std::string folder_;
    std::string failure_;
    int port_ = 0;
    bool asPostgres_ = false;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    int watchdogPipe_ = -1;
    pid_t watchdog_ = -1;
};

}  // namespace sl_test
