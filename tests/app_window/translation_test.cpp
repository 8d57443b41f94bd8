// Qt's own texts follow the interface's language once its translation is
// installed, and a machine without the translation keeps Qt's English.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QTranslator>

#include "app/界面翻译.h"
#include "tests/support/common/test_support.h"

namespace velmora {
namespace {

// Builds a new box on each call, because a standard button takes its text from the translators
// installed when it is created; a kept box could still show the old language.
QString cancelText() {
    QDialogButtonBox box(QDialogButtonBox::Cancel);
    return box.button(QDialogButtonBox::Cancel)->text();
}

QString lookInText() {
    QFileDialog dialog;
    // Makes Qt build its own widgets, since a platform's native dialog has no label to find. If
    // the label is missing, the empty result fails the caller's check instead of crashing.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    auto* label = dialog.findChild<QLabel*>("lookInLabel");
    return label ? label->text() : QString();
}

TEST(QtTranslation, StandardDialogsSpeakChineseAndEnglishStaysWithoutIt) {
    ASSERT_EQ(cancelText(), "Cancel");
    // Kept as the baseline: after installation the label only has to differ from it, so the test
    // does not depend on the exact translated wording.
    const QString englishLookIn = lookInText();
    ASSERT_FALSE(englishLookIn.isEmpty());

    // A machine without the translation: nothing is installed, Qt stays English.
    test::ScratchDir empty;
    EXPECT_EQ(安装Qt界面翻译(*qApp, QString::fromStdString(empty.path().string())), nullptr);
    EXPECT_EQ(cancelText(), "Cancel");

    QTranslator* installed = 安装Qt界面翻译(*qApp);
    ASSERT_NE(installed, nullptr) << "Qt's translations are not installed (qt6-translations-l10n)";
    EXPECT_EQ(cancelText(), "取消");
    EXPECT_NE(lookInText(), englishLookIn);
    {
        QFileDialog dialog(nullptr, QStringLiteral("导出稳定视频"));
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.resize(760, 480);
        dialog.show();
        // A few rounds of events let the dialog lay itself out and paint before it is grabbed.
        for (int i = 0; i < 4; ++i) QApplication::processEvents();
        const auto dir = std::filesystem::path(VELMORA_BINARY_DIR) / "shots";
        std::filesystem::create_directories(dir);
        dialog.grab().save(QString::fromStdString((dir / "qt_save_dialog_zh.png").string()));
    }
    // An installed translator acts on the whole application, so it is taken out before deletion
    // and later tests in this process see English again.
    QCoreApplication::removeTranslator(installed);
    delete installed;
    EXPECT_EQ(cancelText(), "Cancel");
}

}  // namespace
}  // namespace velmora
