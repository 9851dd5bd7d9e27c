// The names the key conversion derives from the paths the operator picks, on every
// system (the Windows test adds its own separators and drive roots).
#include "keyconv/key_conversion.h"

#include <gtest/gtest.h>

#include <utility>

using namespace VelmarToolSet;

namespace {

TEST(KeyOutputPath, CutsAtTheLastDotOfTheFileNameThenAppendsRs232) {
    const std::pair<const char*, const char*> cases[] = {
        {"block", "block.rs232"},
        {"a.b.c", "a.b.rs232"},
        {"keys.bin", "keys.rs232"},
        {"old.keys/name", "old.keys/name.rs232"},
        {"/home/op/old.keys/name", "/home/op/old.keys/name.rs232"},
        {"/home/op/block.rs232", "/home/op/block.rs232"},
        {".hidden", ".rs232"},
    };
    for (auto [chosen, expected] : cases) EXPECT_EQ(KeyOutputPath(chosen), expected) << chosen;
}

TEST(KeyWorkingFolder, IsThePathUpToItsLastSlash) {
    const std::pair<const char*, const char*> cases[] = {
        {"/home/op/keys/key.txt", "/home/op/keys"}, {"keys/new.txt", "keys"}, {"key.txt", "."}, {"/key.txt", "/"}};
    for (auto [path, expected] : cases) EXPECT_EQ(KeyWorkingFolder(path), expected) << path;
}

}  // namespace
