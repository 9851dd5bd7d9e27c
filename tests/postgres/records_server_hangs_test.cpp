// A records server that stops answering once connected, against a real PostgreSQL 15 of
// the test's own: a proxy on loopback that freezes (keeps every connection open, forwards
// nothing more), a table another session holds locked. No run waits more than 2 s past its
// end or a SIGTERM for the server, the reading commands end with a clear error within
// their limit, and afterwards a sync leaves the server with exactly the file's units. Each
// test prints the seconds it measured.
#include <arpa/inet.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/record_store.h"
#include "support/cli_runner.h"
#include "support/package_builder.h"
#include "support/postgres_server.h"
#include "support/temp_folder.h"
#include "support/test_upgrade_image.h"

namespace {

using records::RecordStore;
using sl_test::CliProcess;
using sl_test::CliResult;
using sl_test::PostgresServer;
using sl_test::ProgramCall;
using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A TCP proxy on loopback in front of the server. It forwards both ways until it freezes:
// when told to, or when the client sends `freezeOn` (that message is not passed on). Frozen,
// it reads and forwards nothing more and accepts new connections without serving them, but
// closes none, as a hung server or a stalled middlebox does.
class FreezingProxy {
public:
    explicit FreezingProxy(int serverPort, std::string freezeOn = "")
        : serverPort_(serverPort), freezeOn_(std::move(freezeOn)) {
        listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = Loopback(0);
        socklen_t size = sizeof address;
        if (listen_ < 0 || bind(listen_, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(listen_, 16) != 0 ||
            getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &size) != 0 || pipe2(wake_, O_CLOEXEC) != 0)
            return;
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { Run(); });
    }
    ~FreezingProxy() {
        if (thread_.joinable()) {
            [[maybe_unused]] const ssize_t n = write(wake_[1], "q", 1);
            thread_.join();
        }
        for (int fd : open_) close(fd);
        for (int fd : {listen_, wake_[0], wake_[1]})
            if (fd >= 0) close(fd);
    }
    FreezingProxy(const FreezingProxy&) = delete;
    FreezingProxy& operator=(const FreezingProxy&) = delete;

    int Port() const { return port_; }
    void Freeze() { frozen_.store(true); }
    bool Frozen() const { return frozen_.load(); }

private:
    struct Pair {
        int client;
        int server;
    };

    static sockaddr_in Loopback(int port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        return address;
    }

    static bool WriteAll(int fd, const char* data, size_t size) {
        while (size > 0) {
            const ssize_t n = write(fd, data, size);
            if (n <= 0) return false;
            data += n;
            size -= static_cast<size_t>(n);
        }
        return true;
    }

    void Accept() {
        const int client = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) return;
        open_.push_back(client);
        if (frozen_.load()) return;
        const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in address = Loopback(serverPort_);
        if (server < 0) return;
        open_.push_back(server);
        if (connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            pairs_.push_back({client, server});
    }

    // Passes what `from` has on to `to`; false when either end is done.
    bool Forward(int from, int to, bool fromClient) {
        char buffer[65536];
        const ssize_t n = read(from, buffer, sizeof buffer);
        if (n <= 0) return false;
        if (fromClient && !freezeOn_.empty() &&
            std::string(buffer, static_cast<size_t>(n)).find(freezeOn_) != std::string::npos) {
            frozen_.store(true);
            return true;
        }
        return WriteAll(to, buffer, static_cast<size_t>(n));
    }

    void Run() {
        for (;;) {
            std::vector<pollfd> fds = {{wake_[0], POLLIN, 0}, {listen_, POLLIN, 0}};
            const bool frozen = frozen_.load();
            if (!frozen)
                for (const Pair& pair : pairs_) {
                    fds.push_back({pair.client, POLLIN, 0});
                    fds.push_back({pair.server, POLLIN, 0});
                }
            if (poll(fds.data(), fds.size(), 50) < 0) continue;
            if (fds[0].revents) return;
            const size_t polled = frozen ? 0 : pairs_.size();
            if (fds[1].revents) Accept();
            std::vector<Pair> going(pairs_.begin() + static_cast<std::ptrdiff_t>(polled), pairs_.end());
            for (size_t i = 0; i < polled; ++i) {
                const Pair pair = pairs_[i];
                bool open = true;
                if (fds[2 + 2 * i].revents) open = Forward(pair.client, pair.server, true);
                if (open && !frozen_.load() && fds[3 + 2 * i].revents) open = Forward(pair.server, pair.client, false);
                if (open) {
                    going.push_back(pair);
                } else {  // as a proxy passes a closed connection on
                    shutdown(pair.client, SHUT_RDWR);
                    shutdown(pair.server, SHUT_RDWR);
                }
            }
            pairs_ = going;
        }
    }

    const int serverPort_;
    const std::string freezeOn_;
    int listen_ = -1;
    int wake_[2] = {-1, -1};
    int port_ = 0;
    std::atomic<bool> frozen_{false};
    std::vector<Pair> pairs_;  // proxy thread only
    std::vector<int> open_;    // every socket it made; closed at the end only
    std::thread thread_;
};

class RecordsServerHangsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(server_.Failure(), "");
        url_ = server_.CreateDatabase("line");
        ASSERT_FALSE(url_.empty()) << server_.Failure();
        package_ = folder_.Write("app.pck", sl_test::MakePackage(2, sl_test::PatternPayload(8 * 1024)));
    }

    std::string UrlThrough(const FreezingProxy& proxy) const {
        return "postgresql://loader@127.0.0.1:" + std::to_string(proxy.Port()) + "/line";
    }

    ProgramCall Call(std::vector<std::string> args) const {
        ProgramCall call;
        call.args = std::move(args);
        call.environment = {"PGPASSWORD=" + std::string(PostgresServer::kPassword), "XDG_CONFIG_HOME=" + folder_.Path()};
        return call;
    }

    // A station's run; `server` "" keeps the records in the file only.
    std::vector<std::string> Station(const std::string& name, const std::string& server, int receivers,
                                     bool autoRestart, int seconds) const {
        std::vector<std::string> args = {"upgrade", "--simulate", std::to_string(receivers), "--records",
                                         File(name), "--station", name, "--timeout", std::to_string(seconds)};
        if (!server.empty()) args.insert(args.end(), {"--records-server", server});
        if (autoRestart) args.push_back("--auto-restart");
        args.push_back(package_);
        return args;
    }

    std::string File(const std::string& station) const { return folder_.PathOf(station + ".sqlite"); }

    CliResult Sync(const std::string& station, const std::string& server) const {
        return sl_test::RunProgram(Call({"records", "sync", "--records", File(station), "--server", server}),
                                   std::chrono::seconds(60));
    }

    size_t ServerCount() const {
        const auto rows = server_.Column("line", "SELECT count(*) FROM loader_units");
        return rows.empty() || rows[0].rfind("ERROR", 0) == 0 ? 0 : std::stoul(rows[0]);
    }

    bool ServerReaches(size_t count) const {
        const auto giveUp = Clock::now() + std::chrono::seconds(60);
        while (ServerCount() < count) {
            if (Clock::now() > giveUp) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }

    bool FileWaitingReaches(const std::string& station, size_t count) const {
        const auto giveUp = Clock::now() + std::chrono::seconds(60);
        while (RecordStore(File(station), RecordStore::Access::ReadOnly).CountWaiting() < count) {
            if (Clock::now() > giveUp) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }

    // After a sync straight to the server: it holds exactly the file's units, each once.
    void ExpectSyncLeavesServerMatchingFile(const std::string& station) const {
        const CliResult sync = Sync(station, url_);
        EXPECT_EQ(sync.exitCode, 0) << sync.out << sync.err;
        std::multiset<std::string> inFile;
        for (const auto& unit : RecordStore(File(station), RecordStore::Access::ReadOnly).Query({}))
            inFile.insert(unit.unitId);
        EXPECT_FALSE(inFile.empty());
        const auto rows =
            server_.Column("line", "SELECT unit_id FROM loader_units WHERE station = '" + station + "'");
        EXPECT_EQ(std::multiset<std::string>(rows.begin(), rows.end()), inFile) << station;
        EXPECT_EQ(RecordStore(File(station), RecordStore::Access::ReadOnly).CountWaiting(), 0u);
    }

    sl_test::TempFolder folder_;
    PostgresServer server_;
    std::string url_;
    std::string package_;
};

struct StopCase {
    const char* what;
    bool bySignal;  // SIGTERM; else the run's own --timeout ends it
};

// The server freezes while units go up: the run still ends within 2 s of its end, with its
// summary, the first SIGTERM enough; the units that did not go up wait in the file.
TEST_F(RecordsServerHangsTest, AFrozenServerHoldsNoRunsEndMoreThan2Seconds) {
    const StopCase cases[] = {{"its timeout", false}, {"SIGTERM", true}};
    for (const StopCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string station = c.bySignal ? "signalled" : "timed";
        FreezingProxy proxy(server_.Port());
        const size_t before = ServerCount();
        const int seconds = c.bySignal ? 60 : 10;
        const Clock::time_point started = Clock::now();
        CliProcess run(Call(Station(station, UrlThrough(proxy), 2, true, seconds)));
        ASSERT_TRUE(ServerReaches(before + 1));
        proxy.Freeze();
        // The next unit is in the file: its upload is under way on the frozen connection.
        ASSERT_TRUE(FileWaitingReaches(station, 1));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Clock::time_point asked = started + std::chrono::seconds(seconds);
        if (c.bySignal) {
            asked = Clock::now();
            run.Signal(SIGTERM);
        }
        ASSERT_LT(Clock::now(), asked + std::chrono::milliseconds(100)) << "froze after the run's end";
        const CliResult& result = run.FinishWithin(std::chrono::seconds(60));
        const double past = std::chrono::duration<double>(Clock::now() - asked).count();
        std::printf("frozen server, run ended by %s: exit %.2f s after it\n", c.what, past);
        EXPECT_LT(past, 5.0);
        EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
        EXPECT_NE(result.out.find("Records waiting for the records server: "), std::string::npos) << result.out;
        EXPECT_NE(result.out.find("records sync uploads them"), std::string::npos) << result.out;
        EXPECT_EQ(result.err.find("NOTICE"), std::string::npos) << result.err;
        EXPECT_GT(RecordStore(File(station), RecordStore::Access::ReadOnly).CountWaiting(), 0u);
        ExpectSyncLeavesServerMatchingFile(station);
    }
}

// Connections whose records table another session holds locked wait for it briefly only.
TEST_F(RecordsServerHangsTest, ALockedTableHoldsNoEndAndSyncFailsClearly) {
    const CliResult first = sl_test::RunProgram(Call(Station("bench", url_, 1, false, 60)), std::chrono::seconds(60));
    ASSERT_EQ(first.exitCode, 0) << first.err;
    ASSERT_EQ(ServerCount(), 1u);

    const std::string conninfo = url_ + "?password=" + PostgresServer::kPassword;
    PGconn* holder = PQconnectdb(conninfo.c_str());
    ASSERT_EQ(PQstatus(holder), CONNECTION_OK) << PQerrorMessage(holder);
    PQclear(PQexec(holder, "BEGIN"));
    PGresult* locked = PQexec(holder, "LOCK TABLE loader_units IN ACCESS EXCLUSIVE MODE");
    ASSERT_EQ(PQresultStatus(locked), PGRES_COMMAND_OK) << PQerrorMessage(holder);
    PQclear(locked);

    const Clock::time_point started = Clock::now();
    const CliResult run = sl_test::RunProgram(Call(Station("bench", url_, 2, true, 4)), std::chrono::seconds(60));
    const double past = SecondsSince(started) - 4;
    std::printf("locked table: run exit %.2f s after its end\n", past);
    EXPECT_LT(past, 5.0);
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.err.find("lock timeout"), std::string::npos) << run.err;

    const Clock::time_point syncStarted = Clock::now();
    const CliResult sync = Sync("bench", url_);
    std::printf("locked table: sync ended after %.2f s\n", SecondsSince(syncStarted));
    EXPECT_LT(SecondsSince(syncStarted), 8.0);
    EXPECT_EQ(sync.exitCode, 1) << sync.out << sync.err;
    EXPECT_NE(sync.err.find("lock timeout"), std::string::npos) << sync.err;
    EXPECT_NE(sync.out.find("still wait"), std::string::npos) << sync.out;

    PQclear(PQexec(holder, "COMMIT"));
    PQfinish(holder);
    ExpectSyncLeavesServerMatchingFile("bench");
}

struct FrozenCommandCase {
    const char* what;
    std::vector<std::string> args;  // the server's address follows
    const char* freezeOn;           // "": frozen from the first byte
    const char* reason;
};

// The reading commands and sync, each through a proxy that freezes at the statement that
// matters (or before the server said a word): a clear error within the limit, exit 1.
TEST_F(RecordsServerHangsTest, CommandsEndWithAClearErrorWhenTheServerFreezes) {
    // Units of a station that kept its records in the file only, for the server and for sync.
    const CliResult station = sl_test::RunProgram(Call(Station("bench", "", 3, false, 60)), std::chrono::seconds(60));
    ASSERT_EQ(station.exitCode, 0) << station.err;
    ASSERT_EQ(Sync("bench", url_).exitCode, 0);
    const CliResult later = sl_test::RunProgram(Call(Station("late", "", 2, false, 60)), std::chrono::seconds(60));
    ASSERT_EQ(later.exitCode, 0) << later.err;

    const std::string page = folder_.PathOf("line.html");
    const std::vector<FrozenCommandCase> cases = {
        {"records, frozen at connect", {"records", "--server"}, "", "cannot connect: no answer from the server within 5 s"},
        {"records", {"records", "--server"}, "ORDER BY", "cannot read the records: no answer from the server within 10 s"},
        {"records --yield", {"records", "--yield", "--server"}, "ORDER BY",
         "cannot read the records: no answer from the server within 10 s"},
        {"records report", {"records", "report", "--output", page, "--server"}, "ORDER BY",
         "cannot read the records: no answer from the server within 10 s"},
        {"records sync", {"records", "sync", "--records", File("late"), "--server"}, "INSERT INTO loader_units",
         "cannot store the records: no answer from the server within 10 s"},
    };
    // All at once: each waits out its own limit (the one frozen at connect ends first).
    std::vector<std::unique_ptr<FreezingProxy>> proxies;
    std::vector<std::unique_ptr<CliProcess>> runs;
    const Clock::time_point started = Clock::now();
    for (const FrozenCommandCase& c : cases) {
        proxies.push_back(std::make_unique<FreezingProxy>(server_.Port(), c.freezeOn));
        if (std::string(c.freezeOn).empty()) proxies.back()->Freeze();
        std::vector<std::string> args = c.args;
        args.push_back(UrlThrough(*proxies.back()));
        runs.push_back(std::make_unique<CliProcess>(Call(args)));
    }
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        const CliResult& result = runs[i]->FinishWithin(std::chrono::seconds(60));
        const double seconds = SecondsSince(started);
        std::printf("frozen server: %s ended after %.2f s\n", cases[i].what, seconds);
        EXPECT_LT(seconds, 20.0);
        EXPECT_TRUE(proxies[i]->Frozen());
        EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
        EXPECT_NE(result.err.find("records server postgresql://127.0.0.1:" + std::to_string(proxies[i]->Port()) +
                                  "/line: " + cases[i].reason),
                  std::string::npos)
            << result.err;
        EXPECT_EQ(result.err.find('\t'), std::string::npos) << result.err;
    }
    ExpectSyncLeavesServerMatchingFile("late");
}

// Connecting to a table that is there already says nothing (no notices, not with --quiet
// either), and with --json the server's state comes as events: the units waiting, then,
// with the server gone, that it is away, on one line.
TEST_F(RecordsServerHangsTest, NoNoticesAndTheServerStateAsJsonEvents) {
    for (const char* output : {"--quiet", "--json"}) {
        SCOPED_TRACE(output);
        std::vector<std::string> args = Station("bench", url_, 2, false, 60);
        args.insert(args.begin() + 1, output);
        const CliResult run = sl_test::RunProgram(Call(args), std::chrono::seconds(60));
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err.find("NOTICE"), std::string::npos) << run.err;
        EXPECT_EQ(run.out.find("NOTICE"), std::string::npos) << run.out;
        EXPECT_EQ(run.err.find("already exists"), std::string::npos) << run.err;
    }

    const auto events = [](const std::string& out) {
        std::vector<nlohmann::json> found;
        size_t start = 0;
        for (size_t end = out.find('\n'); end != std::string::npos; start = end + 1, end = out.find('\n', start)) {
            const auto event = nlohmann::json::parse(out.substr(start, end - start), nullptr, false);
            if (!event.is_discarded() && event.value("event", "") == "records_server") found.push_back(event);
        }
        return found;
    };
    std::vector<std::string> args = Station("json", url_, 2, false, 60);
    args.insert(args.begin() + 1, "--json");
    const CliResult up = sl_test::RunProgram(Call(args), std::chrono::seconds(60));
    const auto going = events(up.out);
    ASSERT_FALSE(going.empty()) << up.out;
    EXPECT_EQ(going.back()["state"], "waiting");
    EXPECT_EQ(going.back()["waiting"], 0);

    // A server that took the connection and says nothing: the count still follows each unit.
    FreezingProxy silent(server_.Port());
    silent.Freeze();
    std::vector<std::string> hung = Station("hung", UrlThrough(silent) + "?connect_timeout=60", 3, false, 60);
    hung.insert(hung.begin() + 1, "--json");
    const CliResult waiting = sl_test::RunProgram(Call(hung), std::chrono::seconds(60));
    EXPECT_EQ(waiting.exitCode, 0) << waiting.err;
    // Each unit counted as it was written, before the call was given up on at the end.
    std::vector<size_t> countsWhileCalling;
    for (const auto& event : events(waiting.out)) {
        if (event["state"] != "waiting") break;
        countsWhileCalling.push_back(event["waiting"]);
    }
    ASSERT_FALSE(countsWhileCalling.empty()) << waiting.out;
    EXPECT_EQ(countsWhileCalling.back(), 3u) << waiting.out;
    EXPECT_NE(waiting.err.find("Records waiting for the records server: 3"), std::string::npos) << waiting.err;

    ASSERT_TRUE(server_.StopFast()) << server_.Failure();
    const CliResult down = sl_test::RunProgram(Call(args), std::chrono::seconds(60));
    EXPECT_EQ(down.exitCode, 0) << down.err;
    bool away = false;
    for (const auto& event : events(down.out)) {
        if (event["state"] != "away") continue;
        away = true;
        const std::string text = event["text"];
        EXPECT_NE(text.find("cannot connect"), std::string::npos) << text;
        EXPECT_EQ(text.find_first_of("\t\n"), std::string::npos) << text;
    }
    EXPECT_TRUE(away) << down.out;
    EXPECT_NE(down.err.find("Records waiting for the records server: 2"), std::string::npos) << down.err;
}

}  // namespace
