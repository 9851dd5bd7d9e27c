// The key conversion's paths on Windows: "\" and "/" both separate, and a drive's root
// stays a root, so the tools run in the chosen key file's own folder.
#include "keyconv/key_conversion.h"

#include <gtest/gtest.h>

#include <utility>

using namespace VelmarToolSet;

namespace {

TEST(KeyWorkingFolderWindows, IsThePathUpToItsLastSeparatorKeepingRoots) {
    const std::pair<const char*, const char*> cases[] = {
        {R"(C:\keys\key.txt)", R"(C:\keys)"},
        {R"(C:/keys/new.txt)", "C:/keys"},
        {R"(C:\keys/mixed\key.txt)", R"(C:\keys/mixed)"},
        {R"(C:\key.txt)", R"(C:\)"},
        {"C:/key.txt", "C:/"},
        {R"(\key.txt)", R"(\)"},
        {"C:key.txt", "C:"},
        {R"(\\server\share\keys\key.txt)", R"(\\server\share\keys)"},
        {R"(keys\key.txt)", "keys"},
        {"key.txt", "."},
        {"C:\\Schl\xC3\xBCssel\\key.txt", "C:\\Schl\xC3\xBCssel"},
    };
    for (auto [path, expected] : cases) EXPECT_EQ(KeyWorkingFolder(path), expected) << path;
}

TEST(KeyOutputPathWindows, CutsOnlyADotInTheFileName) {
    const std::pair<const char*, const char*> cases[] = {
        {R"(C:\old.keys\block)", R"(C:\old.keys\block.rs232)"},
        {R"(C:\keys\a.b.c)", R"(C:\keys\a.b.rs232)"},
        {R"(D:\out\keys.bin)", R"(D:\out\keys.rs232)"},
        {R"(\\server\old.share\block)", R"(\\server\old.share\block.rs232)"},
        {"C:block", "C:block.rs232"},
    };
    for (auto [chosen, expected] : cases) EXPECT_EQ(KeyOutputPath(chosen), expected) << chosen;
}

}  // namespace
