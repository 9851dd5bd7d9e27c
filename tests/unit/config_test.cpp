// Config.xml: the exact bytes written, round trips, and reading broken files.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <ios>
#include <new>
#include <sstream>
#include <string>

#include "settings/ravenflash_config.h"
#include "support/temp_folder.h"
#include "upgrade_data/archive_error.h"

// Every allocation of this test program passes here, so that a test can see the largest
// single request made while it watches: a reader that believed a count in the file would
// ask for that much at once.
namespace {
std::atomic<bool> watchingAllocations{false};
std::atomic<std::size_t> largestAllocation{0};

void* Allocate(std::size_t size) {
    if (watchingAllocations.load()) {
        std::size_t largest = largestAllocation.load();
        while (size > largest && !largestAllocation.compare_exchange_weak(largest, size)) {
        }
    }
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }

namespace {

// Notes the largest single allocation while it lives.
class AllocationWatch {
public:
    AllocationWatch() {
        largestAllocation.store(0);
        watchingAllocations.store(true);
    }
    ~AllocationWatch() { watchingAllocations.store(false); }
    AllocationWatch(const AllocationWatch&) = delete;
    AllocationWatch& operator=(const AllocationWatch&) = delete;

    std::size_t Largest() const { return largestAllocation.load(); }
};

// A settings file is well under a kilobyte: reading one, broken or not, needs no single
// block this large, whatever a count in it claims.
constexpr std::size_t kLargestAllocationForASmallFile = 4096;

// Load's error text ("no exception" when it threw none) and the largest single
// allocation it made.
struct WatchedLoad {
    std::string error;
    std::size_t largestAllocation;
};

WatchedLoad LoadWatched(RavenflashConfig& config, const std::string& path) {
    std::string error = "no exception";
    std::size_t largest = 0;
    {
        AllocationWatch watch;
        try {
            config.Load(path);
        } catch (const VelmarToolSet::ArchiveError& e) {
            error = e.what();
        }
        largest = watch.Largest();
    }
    return {error, largest};
}

// Checks how RavenflashConfig is written to and read from Config.xml, down to the single byte.
// Write and Read move raw bytes past the class under test, so a document can be prepared for Load
// or inspected after Save. kTwoPortExample is the reference document, and ExampleWith derives
// broken variants from it by changing one spot. The parameterised test loads each variant into
// fields with known values and checks the error as well as what every checked field holds
// afterwards.
class ConfigFileTest : public ::testing::Test {
protected:
    // Binary mode keeps the CR LF pairs as they are, where Windows text mode would change them.
    // The temporary stream is closed at the end of the statement, so Load sees the whole content.
    void Write(const std::string& bytes) { std::ofstream(path_, std::ios::binary) << bytes; }
    std::string Read() {
        std::ifstream in(path_, std::ios::binary);
        std::ostringstream all;
        all << in.rdbuf();
        return all.str();
    }

    // dir_ and path_ are built from folder_, so it has to stay the first member.
    sl_test::TempFolder folder_;
    const std::string dir_ = folder_.Path();
    const std::string path_ = folder_.PathOf("Config.xml");
};

const char* const kTwoPortExample =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\r\n"
    "<!DOCTYPE boost_serialization>\r\n"
    "<boost_serialization signature=\"serialization::archive\" version=\"3\">\r\n"
    "<config class_id=\"0\" tracking_level=\"0\" version=\"0\">\r\n"
    "\t<AutoRestart>0</AutoRestart>\r\n"
    "\t<SelectCOM>COM1</SelectCOM>\r\n"
    "\t<SelectCOMIndex>0</SelectCOMIndex>\r\n"
    "\t<BaudRate>115200</BaudRate>\r\n"
    "\t<BaudRateIndex>9</BaudRateIndex>\r\n"
    "\t<OperationSelectedCOM>\r\n"
    "\t\t<count>2</count>\r\n"
    "\t\t<item>1</item>\r\n"
    "\t\t<item>0</item>\r\n"
    "\t</OperationSelectedCOM>\r\n"
    "</config>\r\n"
    "</boost_serialization>\r\n";

// The example document with one line replaced (or cut off when `replacement` is null).
std::string ExampleWith(const std::string& original, const char* replacement) {
    // Only the first occurrence is changed, so `original` has to be long enough to hit the
    // intended spot. "15200</BaudRate>" replaced by "15", for example, leaves "<BaudRate>115"
    // without an end tag.
    std::string doc = kTwoPortExample;
    size_t at = doc.find(original);
    // ASSERT needs a function that returns void, so a text that is not found is reported with
    // EXPECT.
    EXPECT_NE(at, std::string::npos) << original;
    if (replacement == nullptr) return doc.substr(0, at);
    return doc.replace(at, original.size(), replacement);
}

TEST_F(ConfigFileTest, SaveWritesTheArchiveByteForByte) {
    RavenflashConfig config;
    // The list is the only value set. It becomes a count of 2 with the items 1 and 0, while the
    // other values in the expected document are the defaults of the class.
    config.OperationSelectedCOM = {true, false};
    config.FilePath = path_;
    config.Save();
    EXPECT_EQ(Read(), kTwoPortExample);
}

TEST_F(ConfigFileTest, SpecialCharactersAreEscapedAndReadBack) {
    RavenflashConfig saved;
    saved.AutoRestart = true;
    // Holds all five characters for which XML has predefined entities.
    saved.SelectCOM = "A&B <\"x\"> 'y'";
    saved.SelectCOMIndex = -3;
    // The baud rate is text here, and the spaces around it must survive the round trip.
    saved.BaudRate = " 9600 ";
    saved.BaudRateIndex = 5;
    saved.OperationSelectedCOM = {false, true, true};
    saved.FilePath = path_;
    saved.Save();
    EXPECT_NE(Read().find("<SelectCOM>A&amp;B &lt;&quot;x&quot;&gt; &apos;y&apos;</SelectCOM>"), std::string::npos);

    RavenflashConfig loaded;
    loaded.Load(path_);
    EXPECT_EQ(loaded.AutoRestart, true);
    EXPECT_EQ(loaded.SelectCOM, saved.SelectCOM);
    EXPECT_EQ(loaded.SelectCOMIndex, -3);
    EXPECT_EQ(loaded.BaudRate, " 9600 ");
    EXPECT_EQ(loaded.BaudRateIndex, 5);
    EXPECT_EQ(loaded.OperationSelectedCOM, saved.OperationSelectedCOM);
    EXPECT_EQ(loaded.FilePath, path_);
}

// Values are taken by their position in the document. Renamed elements therefore load as before,
// whereas a change in the order of the fields would break files already written.
TEST_F(ConfigFileTest, ElementNamesAreNotCompared) {
    std::string doc = kTwoPortExample;
    for (auto [from, to] : {std::pair<std::string, std::string>{"config", "settings"}, {"BaudRateIndex", "Speed"}}) {
        // The search goes on behind the inserted text, so a replacement is never searched itself.
        // Start and end tags are both renamed and still match each other.
        for (size_t at = doc.find(from); at != std::string::npos; at = doc.find(from, at + to.size()))
            doc.replace(at, from.size(), to);
    }
    Write(doc);
    RavenflashConfig config;
    config.Load(path_);
    EXPECT_EQ(config.BaudRateIndex, 9);
    EXPECT_EQ(config.OperationSelectedCOM, (std::vector<bool>{true, false}));
}

TEST_F(ConfigFileTest, MissingFileThrowsButRemembersThePath) {
    RavenflashConfig config;
    try {
        config.Load(path_);
        FAIL() << "no exception";
    } catch (const std::ios_base::failure& e) {
        EXPECT_STREQ(e.what(), "Can not Open Config File");
    }
    // Load has to store the path before it tries to open the file, or the Save below would not
    // know where to write.
    EXPECT_EQ(config.FilePath, path_);
    EXPECT_TRUE(config.OperationSelectedCOM.empty());

    config.Save();  // the next save creates the file at that path
    // The failed load changed nothing but the path, so the saved bytes are those of a fresh
    // object.
    EXPECT_EQ(Read(), RavenflashConfig().ToXml());
}

TEST_F(ConfigFileTest, FolderInsteadOfAFileCannotBeOpened) {
    RavenflashConfig config;
    // On some systems an input stream opens a folder without complaint and fails only at the first
    // read; Load must report it as a file that cannot be opened all the same.
    EXPECT_THROW(config.Load(dir_), std::ios_base::failure);
}

TEST_F(ConfigFileTest, SaveIntoMissingFolderThrows) {
    RavenflashConfig config;
    // Save does not create missing folders.
    config.FilePath = dir_ + "/no/such/folder/Config.xml";
    EXPECT_THROW(config.Save(), std::ios_base::failure);
}

// A broken file: the error thrown, no allocation beyond what the file holds (whatever
// its count claims), and what the fields hold afterwards (they start from values that
// differ from both the defaults and the example).
struct MalformedCase {
    // Becomes part of the test's name, so it must be unique and made of letters and digits.
    const char* name;
    std::string content;
    const char* error;
    bool autoRestart;
    std::string selectCom;
    int baudRateIndex;
    std::vector<bool> selected;
};

class MalformedConfigTest : public ConfigFileTest, public ::testing::WithParamInterface<MalformedCase> {};

TEST_P(MalformedConfigTest, KeepsWhatWasReadBeforeTheError) {
    const MalformedCase& c = GetParam();
    Write(c.content);
    RavenflashConfig config;
    config.AutoRestart = true;
    config.SelectCOM = "untouched";
    config.BaudRateIndex = 3;
    config.OperationSelectedCOM = {false, false, false, false, false};
    const WatchedLoad load = LoadWatched(config, path_);
    EXPECT_EQ(load.error, c.error);
    EXPECT_LE(load.largestAllocation, kLargestAllocationForASmallFile) << "asked for more than the file holds";
    EXPECT_EQ(config.AutoRestart, c.autoRestart);
    EXPECT_EQ(config.SelectCOM, c.selectCom);
    EXPECT_EQ(config.BaudRateIndex, c.baudRateIndex);
    EXPECT_EQ(config.OperationSelectedCOM, c.selected);
}

// Must equal the list the test puts in before loading.
const std::vector<bool> kUntouchedList(5, false);

// With BrokenEndTagOfAValue the 9 is readable, yet the index stays 3, so a value is stored only
// once its end tag has matched. In FieldsMissing the list element comes where SelectCOMIndex is
// expected, which is an error because fields go by position. BrokenAfterTheLastItem shows that
// Load can throw even after every field has been filled.
INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedConfigTest,
    ::testing::Values(
        MalformedCase{"Empty", "", "input stream error", true, "untouched", 3, kUntouchedList},
        MalformedCase{"NotXml", "hello", "input stream error", true, "untouched", 3, kUntouchedList},
        MalformedCase{"BadSignature",
                      ExampleWith("serialization::archive", "other::archive"),
                      "invalid signature", true, "untouched", 3, kUntouchedList},
        MalformedCase{"NoSignature",
                      ExampleWith(" signature=\"serialization::archive\"", ""),
                      "invalid signature", true, "untouched", 3, kUntouchedList},
        MalformedCase{"CutInsideAValue",
                      ExampleWith("15200</BaudRate>", "15"),
                      "input stream error", false, "COM1", 3, kUntouchedList},
        MalformedCase{"CutAfterAValue",
                      ExampleWith("\t<BaudRateIndex>", nullptr),
                      "input stream error", false, "COM1", 3, kUntouchedList},
        MalformedCase{"BrokenEndTagOfAValue",
                      ExampleWith("</BaudRateIndex>", "</Baud>"),
                      "input stream error", false, "COM1", 3, kUntouchedList},
        MalformedCase{"BoolNotZeroOrOne",
                      ExampleWith("<AutoRestart>0<", "<AutoRestart>yes<"),
                      "input stream error", true, "untouched", 3, kUntouchedList},
        MalformedCase{"IntNotANumber",
                      ExampleWith("<BaudRateIndex>9<", "<BaudRateIndex>9x<"),
                      "input stream error", false, "COM1", 3, kUntouchedList},
        MalformedCase{"IntOutOfRange",
                      ExampleWith("<BaudRateIndex>9<", "<BaudRateIndex>99999999999<"),
                      "input stream error", false, "COM1", 3, kUntouchedList},
        MalformedCase{"NegativeCount",
                      ExampleWith("<count>2<", "<count>-1<"),
                      "input stream error", false, "COM1", 9, kUntouchedList},
        MalformedCase{"CountAboveItems",
                      ExampleWith("<count>2<", "<count>3<"),
                      "input stream error", false, "COM1", 9, {true, false}},
        MalformedCase{"HugeCountAllocatesNothing",
                      ExampleWith("<count>2<", "<count>4000000000000<"),
                      "input stream error", false, "COM1", 9, {true, false}},
        MalformedCase{"BadItem",
                      ExampleWith("<item>0<", "<item>2<"),
                      "input stream error", false, "COM1", 9, {true}},
        MalformedCase{"FieldsMissing",
                      ExampleWith("\t<SelectCOMIndex>0</SelectCOMIndex>\r\n\t<BaudRate>115200</BaudRate>\r\n"
                                  "\t<BaudRateIndex>9</BaudRateIndex>\r\n",
                                  ""),
                      "input stream error", false, "COM1", 3, kUntouchedList},
        MalformedCase{"BrokenAfterTheLastItem",
                      ExampleWith("</config>", "</config"),
                      "input stream error", false, "COM1", 9, {true, false}}),
    [](const ::testing::TestParamInfo<MalformedCase>& testCase) { return std::string(testCase.param.name); });

}  // namespace
