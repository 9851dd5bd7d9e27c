// How a records server is named to people (never with a password) and which addresses are
// refused before any connection is tried.
#include <gtest/gtest.h>

#include "records/line_settings.h"
#include "records/server_connection_posix.h"
#include "records/server_link.h"

namespace {

struct AddressCase {
    const char* address;
    const char* shown;
    bool refused;
};

TEST(ServerAddress, ShownByHostPortAndDatabaseOnlyAndRefusedWithAPasswordAnywhere) {
    const AddressCase cases[] = {
        {"postgresql://records.line1/production", "records server postgresql://records.line1/production", false},
        {"postgresql://loader@10.0.0.5:5433/line?sslmode=verify-full",
         "records server postgresql://10.0.0.5:5433/line", false},
        {"service=line1", "records server service line1", false},
        {"host=db1 port=6000 dbname=records user=st", "records server postgresql://db1:6000/records", false},
        {"postgresql://loader:secret@records/line", "records server postgresql://records/line", true},
        {"host=db1 password=secret dbname=x", "records server postgresql://db1/x", true},
        {"postgresql://records/line?password=secret", "records server postgresql://records/line", true},
        {"host=db1 nonsense=1", "records server (unreadable address)", true},
        // libpq reads a dbname that is an address as one: its password counts, its parts name the server.
        {"dbname=postgresql://loader:secret@db2:5434/line", "records server postgresql://db2:5434/line", true},
        {"dbname=postgres://db2/line", "records server postgresql://db2/line", false},
        {"host=db1 dbname='host=db3 password=secret dbname=line'", "records server postgresql://db3/line", true},
        {"postgresql://db1/?dbname=postgresql%3A%2F%2Fu%3Asecret%40db4%2Fline", "records server postgresql://db4/line",
         true},
        {"dbname='dbname=\\'password=secret\\''", "records server postgresql://localhost/", true},
        // libpq quotes what it cannot read; it may be the password.
        {"host=db1 secret", "records server (unreadable address)", true},
        {"postgresql://u:secret%zz@db1/line", "records server (unreadable address)", true},
        {"postgresql://loader:secret@[::1/line", "records server (unreadable address)", true},
        {"postgresql://loader@records/line?secret=1", "records server (unreadable address)", true},
    };
    for (const AddressCase& c : cases) {
        const std::string shown = records::ServerDisplayName(c.address);
        EXPECT_EQ(shown, c.shown) << c.address;
        EXPECT_EQ(shown.find("secret"), std::string::npos);
        const std::string problem = records::ServerAddressProblem(c.address);
        EXPECT_EQ(!problem.empty(), c.refused) << c.address << ": " << problem;
        EXPECT_EQ(problem.find("secret"), std::string::npos) << problem;
    }
}

// line.conf's address too (libpq reads it; the Windows build has no records server).
TEST(ServerAddress, AnAddressWithAPasswordIsNotUsed) {
    records::LineSettings file;
    file.recordsServer = "postgresql://loader:secret@records/line";
    const records::LineChoice choice = records::ChooseLine("", "", file);
    EXPECT_EQ(choice.recordsServer, "");
    ASSERT_EQ(choice.problems.size(), 1u);
    EXPECT_NE(choice.problems[0].find("PGPASSWORD"), std::string::npos);
    EXPECT_EQ(choice.problems[0].find("secret"), std::string::npos);
}

// libpq's reasons run over lines (DETAIL, HINT, CONTEXT) and hold tabs: shown on one line.
TEST(ServerAddress, AReasonFromLibpqIsOneLineWithoutTabs) {
    const std::pair<const char*, const char*> cases[] = {
        {"ERROR:  canceling statement due to lock timeout\n", "ERROR: canceling statement due to lock timeout"},
        {"connection to server at \"db\" (10.0.0.5), port 5432 failed: Connection refused\n\tIs the server running "
         "on that host and accepting TCP/IP connections?\n",
         "connection to server at \"db\" (10.0.0.5), port 5432 failed: Connection refused Is the server running on "
         "that host and accepting TCP/IP connections?"},
        {"ERROR:  duplicate key\r\nDETAIL:  Key (unit_id)=(x) already exists.\n", "ERROR: duplicate key DETAIL: Key "
                                                                                "(unit_id)=(x) already exists."},
        {"\n \t\n", "no reason given"},
        {nullptr, "no reason given"},
    };
    for (const auto& [message, shown] : cases) EXPECT_EQ(records::OneLine(message), shown);
}

// A server that is not there fails at once with one line that names it and libpq's reason.
TEST(ServerAddress, ARefusedConnectionNamesTheServerAndTheReason) {
    try {
        records::ConnectToServer("postgresql://nobody@127.0.0.1:1/none?connect_timeout=5");
        FAIL() << "connected to port 1";
    } catch (const records::ServerError& e) {
        const std::string what = e.what();
        EXPECT_EQ(what.rfind("records server postgresql://127.0.0.1:1/none: cannot connect: ", 0), 0u) << what;
        EXPECT_EQ(what.find('\n'), std::string::npos) << what;
        EXPECT_FALSE(e.Lasting());
    }
}

}  // namespace
