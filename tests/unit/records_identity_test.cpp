// What makes a record say where and what: SHA-256 (the standard test vectors), the job
// fingerprint over the image list, and unit ids from the system's random source.
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "records/job_fingerprint.h"
#include "platform/sha256.h"
#include "records/unit_id.h"

namespace {

struct DigestCase {
    std::string input;
    const char* digest;
};

TEST(Sha256, StandardTestVectors) {
    const DigestCase cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const DigestCase& c : cases) {
        EXPECT_EQ(platform::Sha256Hex(c.input), c.digest) << c.input.substr(0, 60);
    }
}

TEST(JobFingerprint, SameListSameFingerprintAndEveryFieldCounts) {
    const std::vector<records::JobImage> job = {{"boot.pck", 1024, "DEADBEEF"}, {"app.pck", 2048, "0BADF00D"}};
    const std::string fingerprint = records::JobFingerprint(job);
    EXPECT_EQ(fingerprint.size(), 64u);
    EXPECT_EQ(records::JobFingerprint(job), fingerprint);
    std::set<std::string> others = {fingerprint};
    auto changed = job;
    std::swap(changed[0], changed[1]);  // the order counts
    others.insert(records::JobFingerprint(changed));
    changed = job;
    changed[0].size = 1025;
    others.insert(records::JobFingerprint(changed));
    changed = job;
    changed[1].crc = "0BADF00E";
    others.insert(records::JobFingerprint(changed));
    changed = job;
    changed[0].name = "boot.pc";  // the name's end moved into the next field must not match
    changed[0].crc = "kDEADBEEF";
    others.insert(records::JobFingerprint(changed));
    EXPECT_EQ(others.size(), 5u);
    EXPECT_EQ(records::JobFingerprint({}), "");
}

TEST(UnitId, ThirtyTwoHexDigitsNeverRepeated) {
    std::set<std::string> ids;
    for (int i = 0; i < 1000; ++i) {
        const std::string id = records::NewUnitId();
        ASSERT_EQ(id.size(), 32u);
        ASSERT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
        ids.insert(id);
    }
    EXPECT_EQ(ids.size(), 1000u);
}

}  // namespace
