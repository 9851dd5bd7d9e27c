/*
 * Drives PostgreSQL's own command-line tools through RunTool for the server's life cycle, and
 * libpq through Column for all SQL. The constructor runs in a fixed order: folder, owner,
 * watchdog, port, initdb, start, test role; the first step that fails records its reason in
 * failure_ and ends it. Folder and port then stay the same for the object's life, so addresses
 * built from them remain valid across a stop and a new Start. A later success does not clear
 * failure_, and the destructor looks at it to choose how the server ends.
 */
#include "support/postgres_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>

#include "support/cli_runner.h"

extern char** environ;

namespace sl_test {

namespace {

// The closing slash matters: RunTool appends the tool's name directly, so "initdb" becomes
// /usr/lib/postgresql/15/bin/initdb.
const char* const kBin = "/usr/lib/postgresql/15/bin/";

// A port nobody listens on now (another program may take it before the server does: rare).
int FreePort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    // sin_port is still 0 from the zeroed address, which makes the kernel pick a free port;
    // getsockname then reads back which one. When either call fails the result stays 0.
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

}  // namespace

PostgresServer::PostgresServer() {
    char pattern[] = "/tmp/sl-pg-XXXXXX";
    if (!mkdtemp(pattern)) {
        failure_ = "cannot make a temp folder";
        return;
    }
    folder_ = pattern;
    // PostgreSQL refuses to run as root, so under root the tools run as "postgres".
    if (geteuid() == 0) {
        const passwd* user = getpwnam("postgres");
        if (!user) {
            failure_ = "no user \"postgres\" to run the server as";
            return;
        }
        asPostgres_ = true;
        uid_ = user->pw_uid;
        gid_ = user->pw_gid;
        // mkdtemp makes the folder with mode 0700, so until it changes owner the user postgres
        // could not even enter it.
        if (chown(folder_.c_str(), uid_, gid_) != 0) {
            failure_ = "cannot give the temp folder to postgres";
            return;
        }
    }
    // Started before initdb, so the folder is also removed when a later step fails or the test
    // program dies halfway.
    StartWatchdog();
    port_ = FreePort();
    const std::string passwordFile = folder_ + "/password";
    // The temporary stream is closed at the end of this statement, so the line is on file before
    // initdb reads it. Column never needs this password, because local socket connections are
    // trusted.
    std::ofstream(passwordFile) << "superuser-unused\n";
    if (asPostgres_ && chown(passwordFile.c_str(), uid_, gid_) != 0) {
        failure_ = "cannot give the password file to postgres";
        return;
    }
    if (!RunTool("initdb", {"-D", folder_ + "/data", "-U", "postgres", "--auth-local=trust",
                            "--auth-host=scram-sha-256", "--pwfile=" + passwordFile, "--no-sync", "-E", "UTF8",
                            "--locale=C"}))
        return;
    if (!Start()) return;
    // CREATE ROLE yields no rows, so an empty result means success.
    const auto made = Column("postgres", std::string("CREATE ROLE ") + kRole + " LOGIN PASSWORD '" + kPassword + "'");
    if (!made.empty() && made[0].rfind("ERROR: ", 0) == 0) failure_ = made[0];
}

PostgresServer::~PostgresServer() {
    // After a recorded failure the orderly stop is skipped, and a server that still runs is left
    // to the watchdog's kill.
    if (!folder_.empty() && failure_.empty()) StopFast();
    // The watchdog sees the pipe close, kills whatever is left and removes the folder.
    if (watchdogPipe_ >= 0) close(watchdogPipe_);
    // Must follow the close: the script sits in cat until the pipe ends, so waiting first would
    // never return. Once this returns, the script has finished its clean-up.
    if (watchdog_ > 0) waitpid(watchdog_, nullptr, 0);
}

void PostgresServer::StartWatchdog() {
    int fds[2];
    // Close-on-exec keeps the write end out of the programs started later. A server that inherited
    // it would hold the pipe open, and the watchdog would never see the end of its input.
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    // The folder's name is passed as an argument, never as part of the script.
    const std::string script =
        "cat >/dev/null; pid=$(head -n 1 \"$1/data/postmaster.pid\" 2>/dev/null); "
        "[ -n \"$pid\" ] && kill -9 \"$pid\" 2>/dev/null; rm -rf \"$1\"";
    // After the script, "sh" becomes $0 and the folder $1. A server that stopped in good order has
    // removed postmaster.pid, so pid is empty and only the folder's removal is left to do.
    std::vector<std::string> args = {"sh", "-c", script, "sh", folder_};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);  // a Ctrl-C of the test leaves it to clean up
    if (posix_spawnp(&watchdog_, "sh", &actions, &attributes, argv.data(), environ) != 0) watchdog_ = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[0]);
    // Nothing is ever written to this end; it only has to stay open. The kernel closes it when the
    // test program dies in whatever way, and that wakes the watchdog.
    watchdogPipe_ = fds[1];
}

bool PostgresServer::RunTool(const std::string& tool, const std::vector<std::string>& args) {
    ProgramCall call;
    // In the server's folder: the server's user may not enter the test's own.
    call.program = asPostgres_ ? "runuser" : "env";
    if (asPostgres_) call.args = {"-u", "postgres", "--", "env"};
    // As root the whole command reads: runuser -u postgres -- env -C <folder>
    // /usr/lib/postgresql/15/bin/initdb -D ...; otherwise it starts at env.
    call.args.insert(call.args.end(), {"-C", folder_, kBin + tool});
    call.args.insert(call.args.end(), args.begin(), args.end());
    call.environment = {"LC_ALL=C"};
    call.outputEndsAtExit = true;  // pg_ctl start leaves the server running with our pipes open
    const CliResult result = RunProgram(call, std::chrono::seconds(120));
    if (result.exitCode == 0) return true;
    failure_ = tool + " failed (exit " + std::to_string(result.exitCode) + "): " + result.out + result.err;
    return false;
}

bool PostgresServer::Start() {
    // fsync off: a test server need not survive a power cut, and a killed server loses
    // nothing the kernel has.
    const std::string options = "-p " + std::to_string(port_) + " -k " + folder_ +
                                " -c listen_addresses=127.0.0.1 -c fsync=off -c max_connections=40";
    // With -w, pg_ctl returns only when the server accepts connections or 60 seconds have passed,
    // so SQL may follow a true result at once.
    return RunTool("pg_ctl", {"-D", folder_ + "/data", "-l", folder_ + "/log", "-o", options, "-w", "-t", "60",
                              "start"});
}

bool PostgresServer::StopImmediately() {
    // No shutdown checkpoint is written, so the next Start goes through crash recovery.
    return RunTool("pg_ctl", {"-D", folder_ + "/data", "-m", "immediate", "-w", "stop"});
}

bool PostgresServer::StopFast() { return RunTool("pg_ctl", {"-D", folder_ + "/data", "-m", "fast", "-w", "stop"}); }

std::string PostgresServer::CreateDatabase(const std::string& name) {
    // The name enters the SQL unquoted and the address unchanged, so it has to be a plain
    // lower-case identifier for both to mean the same database.
    const auto made = Column("postgres", "CREATE DATABASE " + name + " OWNER " + kRole);
    if (!made.empty() && made[0].rfind("ERROR: ", 0) == 0) {
        failure_ = made[0];
        return "";
    }
    return Url(name);
}

std::string PostgresServer::CreateLatin1Database(const std::string& name) {
    // Only template0 may be copied into another encoding than its own, and the C locale goes with
    // every encoding.
    if (!Execute("postgres", "CREATE DATABASE " + name + " OWNER " + kRole +
                                 " ENCODING 'LATIN1' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0"))
        return "";
    return Url(name);
}

bool PostgresServer::DropDatabase(const std::string& name) {
    // Run from the "postgres" database, since a session cannot drop the one it is connected to.
    return Execute("postgres", "DROP DATABASE " + name + " WITH (FORCE)");
}

bool PostgresServer::CreateReadOnlyRole(const std::string& role, const std::string& database) {
    // Roles belong to the whole server, but tables to one database, so the SELECT grant has to run
    // inside `database`. The first statement to fail ends the chain and leaves its error in
    // failure_.
    return Execute("postgres", "CREATE ROLE " + role + " LOGIN PASSWORD '" + kPassword + "'") &&
           Execute(database, "GRANT CONNECT ON DATABASE " + database + " TO " + role) &&
           Execute(database, "GRANT SELECT ON ALL TABLES IN SCHEMA public TO " + role);
}

bool PostgresServer::Execute(const std::string& database, const std::string& sql) {
    const auto rows = Column(database, sql);
    // rfind from position 0 can match only at the start, which makes this a prefix test.
    if (!rows.empty() && rows[0].rfind("ERROR: ", 0) == 0) {
        failure_ = rows[0];
        return false;
    }
    return true;
}

std::string PostgresServer::Url(const std::string& database) const { return UrlAs(kRole, database); }

std::string PostgresServer::SocketAddress(const std::string& database) const {
    // libpq takes a host that starts with a slash as a socket folder; the port is still needed
    // because it is part of the socket file's name.
    return "host=" + folder_ + " port=" + std::to_string(port_) + " user=" + kRole + " dbname=" + database;
}

std::string PostgresServer::UrlAs(const std::string& role, const std::string& database) const {
    return "postgresql://" + role + "@127.0.0.1:" + std::to_string(port_) + "/" + database;
}

// Opens a connection of its own for each call, so no session or setting carries over to the next.
// A command without a result set and a query that finds no rows both give an empty vector; an SQL
// NULL comes back as "".
std::vector<std::string> PostgresServer::Column(const std::string& database, const std::string& sql) const {
    const std::string conninfo = "host=" + folder_ + " port=" + std::to_string(port_) +
                                 " user=postgres dbname=" + database + " connect_timeout=10";
    PGconn* connection = PQconnectdb(conninfo.c_str());
    std::vector<std::string> rows;
    // PQconnectdb hands back an object even when connecting fails; it carries the message and
    // still has to go through PQfinish.
    if (PQstatus(connection) != CONNECTION_OK) {
        rows.push_back(std::string("ERROR: ") + PQerrorMessage(connection));
        PQfinish(connection);
        return rows;
    }
    PGresult* result = PQexec(connection, sql.c_str());
    const ExecStatusType status = PQresultStatus(result);
    if (status == PGRES_TUPLES_OK) {
        for (int row = 0; row < PQntuples(result); ++row) rows.emplace_back(PQgetvalue(result, row, 0));
    } else if (status != PGRES_COMMAND_OK) {
        // The text belongs to the connection, so it is copied before PQfinish frees it.
        rows.push_back(std::string("ERROR: ") + PQerrorMessage(connection));
    }
    PQclear(result);
    PQfinish(connection);
    return rows;
}

}  // namespace sl_test
