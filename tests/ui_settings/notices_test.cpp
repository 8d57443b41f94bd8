// The open-source notices: the shipped files name the libraries this build
// uses with their versions; the text is put together without trimming; a
// missing or broken file gives no text at all; the window shows it read-only.

#include <gtest/gtest.h>

#include <fstream>

#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>

#include <opencv2/core/version.hpp>

#include "tests/support/common/test_support.h"
#include "ui/settings/state/第三方声明.h"
#include "ui/settings/views/第三方开源声明视图.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// Creates the parent folders first, since an ofstream opens no file in a missing folder. Binary
// mode keeps every byte as given, and an existing file is overwritten, so a good licence can later
// be replaced by a broken one.
void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

QString root(const test::ScratchDir& d) { return QString::fromStdString(d.path().string()); }

TEST(Notices, TextIsPutTogetherInOrderAndEveryFileMustLoad) {
    test::ScratchDir dir;
    write(dir / "Third-Party Notices.txt", "N\n");
    std::string expected = "第三方开源声明\n\nN\n";
    int i = 0;
    for (const auto& f : 第三方声明::许可文件列表()) {
        // The bodies are L0, L1, L2 and so on, so a swapped order or a file read twice changes the
        // joined text. The exact newlines count too: "N\n" followed by "\n\n" leaves two empty
        // lines before the first title.
        const std::string body = "L" + std::to_string(i++);
        write(dir / "Licenses" / std::string(f.文件名), body);
        expected += "\n\n" + std::string(f.标题) + "\n\n" + body;
    }
    EXPECT_EQ(第三方声明::载入声明文本(root(dir)), QString::fromStdString(expected));

    // The bytes FF and FE never occur in valid UTF-8. The other files stay good, so this one alone
    // decides the result, first as unreadable text and then as a missing file.
    write(dir / "Licenses" / "GPL-2.0.txt", std::string("bad \xff\xfe utf-8"));
    EXPECT_FALSE(第三方声明::载入声明文本(root(dir)));
    fs::remove(dir / "Licenses" / "GPL-2.0.txt");
    EXPECT_FALSE(第三方声明::载入声明文本(root(dir)));
}

TEST(Notices, ShippedFilesNameWhatThisBuildUses) {
    const auto& text = 第三方声明::声明文本();
    ASSERT_TRUE(text);
    // Only major and minor are compared, so 6.5.3 looks for "Qt 6.5"; OpenCV below must match its
    // full version string.
    EXPECT_TRUE(text->contains(QStringLiteral("Qt ") + QString::fromLatin1(qVersion()).section('.', 0, 1)));
    EXPECT_TRUE(text->contains(QStringLiteral("OpenCV ") + QString::fromLatin1(CV_VERSION)));
    EXPECT_TRUE(text->contains(QStringLiteral("FFmpeg 5.")));
    EXPECT_TRUE(text->contains(QStringLiteral("nlohmann-json 3.")));
    for (const char* licence : {"Apache License", "GNU LESSER GENERAL PUBLIC LICENSE", "GNU GENERAL PUBLIC LICENSE",
                                "Permission is hereby granted"})
        EXPECT_TRUE(text->contains(QString::fromLatin1(licence))) << licence;
    EXPECT_FALSE(text->contains(QStringLiteral("@VELMORA_")));
}

TEST(Notices, WindowShowsTheTextReadOnlyAndWrapped) {
    第三方开源声明视图 window;
    window.resize(640, 480);
    window.show();
    EXPECT_EQ(window.windowTitle(), "第三方开源声明");
    EXPECT_EQ(window.minimumSize(), QSize(640, 480));
    auto* text = window.文本区();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(window.错误文本(), nullptr);
    EXPECT_TRUE(text->isReadOnly());
    EXPECT_EQ(text->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    // Means something only because the window is shown: in a hidden window no scroll bar is
    // visible.
    EXPECT_FALSE(text->horizontalScrollBar()->isVisible());
    EXPECT_EQ(text->toPlainText(), *第三方声明::声明文本());
    EXPECT_EQ(text->objectName(), "third-party-open-source-notices");
}

}  // namespace
}  // namespace velmora
