// "Conv Key" in the main window: its two dialogs, the tools run on key.txt in the chosen
// file's folder, and what the operator sees when no package can be written. The tools
// are stand-in shell scripts put on PATH.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "app/app.h"
#include "support/upgrader_frame_fixture.h"
#include "upgrade_data/rs232_header.h"

SL_GUI_TEST_ENVIRONMENT(RavenflasherApp);

namespace {

const char* const kCopyingBuildBlock2 = "#!/bin/sh\ncat \"$1\" > \"$2\"\n";
const char* const kCopyingBlock2 = "#!/bin/sh\n[ -f \"$1\" ] || exit 3\ncat \"$1\" > block2.txt\n";
const char* const kFailingTool = "#!/bin/sh\nexit 2\n";

class ConvKeyTest : public sl_test::UpgraderFrameFixture {
protected:
    void SetUp() override {
        UpgraderFrameFixture::SetUp();
        const char* path = ::getenv("PATH");
        savedPath_ = path ? path : "";
        ::setenv("PATH", (tools_.Path() + ":" + savedPath_).c_str(), 1);
        work_.Write("key.txt", "KEY MATERIAL\n");
    }
    void TearDown() override {
        ::setenv("PATH", savedPath_.c_str(), 1);
        UpgraderFrameFixture::TearDown();
    }

    void InstallTools(const char* buildBlock2, const char* block2) {
        ::chmod(tools_.Write("buildBlock2", buildBlock2).c_str(), 0755);
        ::chmod(tools_.Write("block2", block2).c_str(), 0755);
    }

    sl_test::TempFolder tools_;
    sl_test::TempFolder work_;
    std::string savedPath_;
};

TEST_F(ConvKeyTest, ToolsRunOnKeyTxtInTheChosenFolderAndThePackageIsWritten) {
    InstallTools(kCopyingBuildBlock2, kCopyingBlock2);
    work_.Write("new.txt", "NOT THE KEY\n");
    AnswerFileDialog(work_.PathOf("new.txt"));
    AnswerFileDialog(work_.PathOf("keys.bin"));
    ClickButton(ID_CONV_KEY_BUTTON);

    ASSERT_EQ(dialogs_.size(), 2u);
    EXPECT_EQ(dialogs_[0].message, "Select the upgrade key.txt file");
    EXPECT_EQ(dialogs_[0].wildcard, "All Support files (*.txt)|*.txt|BIN files (*.txt)|*.txt|All files (*.*)|*");
    EXPECT_EQ(dialogs_[1].message, "Make block.rs232 file");
    EXPECT_EQ(dialogs_[1].wildcard, "All Support files (*.rs232)|*.rs232");
    EXPECT_TRUE(boxes_.empty());

    VelmarToolSet::Rs232Header written(false);
    ASSERT_TRUE(written.ReadPackageFile(work_.PathOf("keys.rs232")));
    EXPECT_EQ(written.Payload, "KEY MATERIAL\n");
    EXPECT_STREQ(written.Text1.c_str(), "QUORIX");
    EXPECT_EQ(written.DataType, 0);
}

TEST_F(ConvKeyTest, CancellingTheOutputDialogLeavesTheToolFilesAndWritesNothing) {
    InstallTools(kCopyingBuildBlock2, kCopyingBlock2);
    AnswerFileDialog(work_.PathOf("key.txt"));
    AnswerFileDialog("");
    ClickButton(ID_CONV_KEY_BUTTON);

    EXPECT_TRUE(std::filesystem::exists(work_.PathOf("key.bin")));
    EXPECT_TRUE(std::filesystem::exists(work_.PathOf("block2.txt")));
    EXPECT_FALSE(std::filesystem::exists(work_.PathOf("block.rs232")));
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(ConvKeyTest, CancellingTheKeyDialogRunsNothing) {
    InstallTools(kCopyingBuildBlock2, kCopyingBlock2);
    AnswerFileDialog("");
    ClickButton(ID_CONV_KEY_BUTTON);
    EXPECT_EQ(dialogs_.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(work_.PathOf("key.bin")));
}

TEST_F(ConvKeyTest, MissingBlock2TxtShowsWhyAndTheWindowGoesOn) {
    InstallTools(kFailingTool, kFailingTool);
    AnswerFileDialog(work_.PathOf("key.txt"));
    AnswerFileDialog(work_.PathOf("block"));
    ClickButton(ID_CONV_KEY_BUTTON);

    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].caption, "Conv Key Error");
    EXPECT_NE(boxes_[0].text.find("block2.txt"), std::string::npos) << boxes_[0].text;
    EXPECT_NE(boxes_[0].text.find("buildBlock2"), std::string::npos) << boxes_[0].text;
    EXPECT_FALSE(std::filesystem::exists(work_.PathOf("block.rs232")));
    EXPECT_FALSE(frame_->IsBeingDeleted());
}

TEST_F(ConvKeyTest, UnwritableOutputShowsABox) {
    InstallTools(kCopyingBuildBlock2, kCopyingBlock2);
    AnswerFileDialog(work_.PathOf("key.txt"));
    AnswerFileDialog(work_.PathOf("no/such/folder/block"));
    ClickButton(ID_CONV_KEY_BUTTON);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].caption, "Conv Key Error");
}

}  // namespace
