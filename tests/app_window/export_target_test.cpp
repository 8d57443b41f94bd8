// Where a single export writes: the chosen file, unless something is there
// the user did not agree to replace.

#include <gtest/gtest.h>

#include <set>

#include "app/state/应用状态.h"

namespace velmora {
namespace {

TEST(SingleExportTarget, ReplacesOnlyWithConsentAndOtherwiseTakesTheNextFreeName) {
    struct Case {
        std::set<std::string> existing;
        bool agreed;
        const char* written;
    } cases[] = {
        {{}, false, "/m/out.mp4"},
        {{"/m/out.mp4"}, true, "/m/out.mp4"},  // the dialog asked and the user agreed
        {{"/m/out.mp4"}, false, "/m/out_2.mp4"},  // appeared after the dialog closed
        {{"/m/out.mp4", "/m/out_2.mp4", "/m/out_3.mp4"}, false, "/m/out_4.mp4"},
        {{"/m/out.mp4"}, false, "/m/out_2.mp4"},
    };
    for (const auto& c : cases) {
        const auto exists = [&](const std::filesystem::path& p) { return c.existing.count(p.string()) > 0; };
        EXPECT_EQ(单素材导出目标路径("/m/out.mp4", c.agreed, exists), c.written);
    }
    EXPECT_EQ(单素材导出目标路径("/m/trip.final_稳定.mov", false,
                                 [](const std::filesystem::path& p) { return p == "/m/trip.final_稳定.mov"; }),
              "/m/trip.final_稳定_2.mov");

    const auto none = [](const std::filesystem::path&) { return false; };
    // A name longer than the file system takes, chosen or numbered, gives
    // up the end of its stem and keeps its number and extension.
    const std::string full = std::string(251, 'a') + ".mov";   // 255 bytes
    EXPECT_EQ(单素材导出目标路径("/m/" + full, false, [&](const std::filesystem::path& p) { return p == "/m/" + full; }),
              "/m/" + std::string(249, 'a') + "_2.mov");
    EXPECT_EQ(单素材导出目标路径("/m/" + std::string(300, 'b') + ".mp4", false, none),
              "/m/" + std::string(251, 'b') + ".mp4");

    // A name a queued batch job will write is taken, consent or not: the
    // dialog knew nothing of it.
    for (bool agreed : {false, true}) {
        EXPECT_EQ(单素材导出目标路径("/m/out.mp4", agreed, none, {"/m/out.mp4", "/m/out_2.mp4"}), "/m/out_3.mp4");
        EXPECT_EQ(单素材导出目标路径("/m/out.mp4", agreed, none, {"/m/other.mp4"}), "/m/out.mp4");
    }
}

// A name typed in the save dialog becomes a file of the chosen container,
// whatever extension was typed.
TEST(SingleExportTarget, TheTypedNameTakesTheChosenContainersExtension) {
    const struct {
        const char* typed;
        导出容器 container;
        const char* named;
    } cases[] = {
        {"/m/out.mp4", 导出容器::MP4, "/m/out.mp4"},
        {"/m/out.MP4", 导出容器::MP4, "/m/out.MP4"},
        {"/m/out.mov", 导出容器::MP4, "/m/out.mp4"},
        {"/m/out.MOV", 导出容器::MP4, "/m/out.mp4"},
        {"/m/out.m4v", 导出容器::MP4, "/m/out.mp4"},
        {"/m/out.mp4", 导出容器::MOV, "/m/out.mov"},
        {"/m/out.Mov", 导出容器::MOV, "/m/out.Mov"},
        {"/m/trip.final", 导出容器::MP4, "/m/trip.final.mp4"},
        {"/m/clip.mkv", 导出容器::MOV, "/m/clip.mkv.mov"},
        {"/m/out", 导出容器::MOV, "/m/out.mov"},
    };
    for (const auto& c : cases) EXPECT_EQ(单素材导出跟随容器(c.typed, c.container), c.named) << c.typed;
}

}  // namespace
}  // namespace velmora
