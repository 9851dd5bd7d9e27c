// The table of a record's fields on a real PostgreSQL 15 of the test's own: the server's
// table has a column of the table's type for each field a unit carries, and every field
// comes back from the server in its own place.
#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "records/record_fields.h"
#include "records/server_link.h"
#include "support/distinct_record.h"
#include "support/postgres_server.h"

namespace {

using sl_test::PostgresServer;

class RecordsServerFieldsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(server_.Failure(), "");
        url_ = server_.CreateDatabase("line");
        ASSERT_FALSE(url_.empty()) << server_.Failure();
        setenv("PGPASSWORD", PostgresServer::kPassword, 1);
    }
    void TearDown() override { unsetenv("PGPASSWORD"); }

    PostgresServer server_;
    std::string url_;
};

TEST_F(RecordsServerFieldsTest, EveryFieldComesBackFromTheServer) {
    const records::UnitRecord unit = sl_test::DistinctRecord();
    records::ConnectToServer(url_)->Upload({unit});
    const std::vector<records::UnitRecord> found = records::ConnectToServerForReading(url_)->Query({});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(sl_test::DifferentFields(found[0], unit), "");
}

TEST_F(RecordsServerFieldsTest, TheServersTableHasTheColumnsOfTheTableOfFields) {
    records::ConnectToServer(url_);
    std::vector<std::string> expected = {"received_at timestamp with time zone"};
    for (const records::RecordField& field : records::kRecordFields) {
        if (!records::IsSent(field)) continue;
        const std::string type = field.serverType;
        expected.push_back(field.name + (" " + (type == "timestamptz" ? "timestamp with time zone" : type)));
    }
    std::vector<std::string> found = server_.Column(
        "line", "SELECT column_name || ' ' || data_type FROM information_schema.columns "
                "WHERE table_name = 'loader_units'");
    std::sort(found.begin(), found.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);
}

}  // namespace
