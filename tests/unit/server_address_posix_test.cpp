// How a records server is named to people (never with a password) and which addresses are
// refused before any connection is tried.
#include <gtest/gtest.h>

#include "records/line_settings.h"
#include "records/server_link.h"

namespace {

struct AddressCase {
    const char* address;
    const char* shown;
    bool refused;
};

TEST(ServerAddress, ShownWithoutPasswordAndRefusedWithOne) {
    const AddressCase cases[] = {
        {"postgresql://records.line1/production", "records server postgresql://records.line1/production", false},
        {"postgresql://loader@10.0.0.5:5433/line?sslmode=verify-full",
         "records server postgresql://loader@10.0.0.5:5433/line", false},
        {"service=line1", "records server service line1", false},
        {"host=db1 port=6000 dbname=records user=st", "records server postgresql://st@db1:6000/records", false},
        {"postgresql://loader:secret@records/line", "records server postgresql://loader@records/line", true},
        {"host=db1 password=secret dbname=x", "records server postgresql://db1/x", true},
        {"postgresql://records/line?password=secret", "records server postgresql://records/line", true},
        {"host=db1 nonsense=1", "records server (unreadable address)", true},
        // libpq's reasons for these quote the address or a part of it: the reason is shown without them.
        {"postgresql://loader:secret@[::1/line", "records server (unreadable address)", true},
        {"postgresql://loader:%zzsecret@records/line", "records server (unreadable address)", true},
        {"postgresql://loader@records/line?secret=1", "records server (unreadable address)", true},
        {"host=db1 secret", "records server (unreadable address)", true},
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

// A server that is not there fails at once with one line that names it and libpq's reason.
TEST(ServerAddress, ARefusedConnectionNamesTheServerAndTheReason) {
    try {
        records::ConnectToServer("postgresql://nobody@127.0.0.1:1/none?connect_timeout=5");
        FAIL() << "connected to port 1";
    } catch (const records::ServerError& e) {
        const std::string what = e.what();
        EXPECT_EQ(what.rfind("records server postgresql://nobody@127.0.0.1:1/none: cannot connect: ", 0), 0u) << what;
        EXPECT_EQ(what.find('\n'), std::string::npos) << what;
        EXPECT_FALSE(e.Lasting());
    }
}

}  // namespace
