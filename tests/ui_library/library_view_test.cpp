// The library column against a real material store: cards follow the list,
// drops import only new local movies with the right hint, the card shows
// what its material says and loads its picture off the main thread, and
// removals the store wants confirmed are asked.

#include <gtest/gtest.h>

#include "tests/support/qt_main/wait_for_events.h"

#include <fstream>
#include <mutex>
#include <set>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>

#include "tests/support/common/test_support.h"
#include "ui/common/分段按钮组.h"
#include "ui/common/素材卡稳定模式选择控件.h"
#include "ui/library/views/素材卡片.h"
#include "ui/library/views/素材库视图.h"
#include "ui/thumbnails/视频缩略图缓存服务.h"

namespace velmora {
namespace {

bool waitFor(const std::function<bool()>& pred, int ms = 60000) { return test::pumpUntil(pred, ms); }

QMimeData* dropOf(const std::vector<std::filesystem::path>& files) {
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const auto& f : files) urls << QUrl::fromLocalFile(QString::fromStdString(f.string()));
    data->setUrls(urls);
    return data;
}

struct Library {
    素材状态 store;
    视频缩略图缓存服务 thumbnails;
    std::vector<Uuid> removed;
    素材移除操作结果 removeAnswer = 素材移除操作结果::已移除;
    素材库视图 view{store, &thumbnails, actions()};

    素材库视图::动作集 actions() {
        素材库视图::动作集 a;
        a.导入文件 = [this](const std::vector<std::filesystem::path>& files) {
            std::set<Uuid> before;
            for (const auto& m : store.素材列表()) before.insert(m.id);
            store.添加素材URL(files);
            std::vector<Uuid> added;
            for (const auto& m : store.素材列表())
                if (!before.count(m.id)) added.push_back(m.id);
            return added;
        };
        a.选择动作 = [this](const Uuid& id) {
            store.选择素材(id);
            return true;
        };
        a.移除动作 = [this](const Uuid& id) {
            if (removeAnswer != 素材移除操作结果::已移除) return removeAnswer;
            return store.移除素材(id, false);
        };
        a.确认移除动作 = [this] { return store.确认移除素材(); };
        return a;
    }
};

TEST(LibraryView, DropsImportNewLocalMoviesWithHints) {
    Library lib;
    lib.view.resize(380, 700);
    lib.view.show();
    EXPECT_EQ(lib.view.卡片数(), 0);
    EXPECT_EQ(lib.view.findChild<QLabel*>("material-count")->text(), "0");

    test::ScratchDir dir;
    const auto text = dir / "notes.txt";
    { std::ofstream(text) << "x"; }
    struct Step {
        std::vector<std::filesystem::path> files;
        int cards;
        const char* hint;
    } steps[] = {
        {{test::dataFile("box.mp4"), test::dataFile("cup.mp4")}, 2, "已导入 2 个视频"},
        {{test::dataFile("box.mp4")}, 2, "所选视频已在素材库中"},  // already listed: not counted
        {{test::dataFile("box_rot90.mov"), test::dataFile("box.mp4")}, 3, "已导入 1 个视频"},
        {{text}, 3, "已忽略 1 个非视频文件"},
    };
    for (const auto& s : steps) {
        std::unique_ptr<QMimeData> data(dropOf(s.files));
        lib.view.导入拖放(*data);
        ASSERT_TRUE(waitFor([&] { return lib.view.提示文本() == QString::fromUtf8(s.hint); })) << s.hint;
        EXPECT_EQ(lib.view.卡片数(), s.cards);
    }
    EXPECT_EQ(lib.view.findChild<QLabel*>("material-count")->text(), "3");
    // The first import made its first material current.
    ASSERT_TRUE(lib.store.当前素材ID());
    EXPECT_EQ(lib.store.当前素材()->文件名, "box.mp4");
    auto* first = lib.view.卡片(lib.store.素材列表()[0].id);
    EXPECT_TRUE(first->是否选中());
    // Each card loads its picture; the store hears ready.
    ASSERT_TRUE(waitFor([&] {
        for (const auto& m : lib.store.素材列表())
            if (m.缩略图状态 != 缩略图状态::ready) return false;
        return true;
    }));
    for (const auto& m : lib.store.素材列表()) EXPECT_TRUE(lib.view.卡片(m.id)->有缩略图());
}

TEST(LibraryView, CardsFollowTheStoreAndShowPlainNames) {
    Library lib;
    test::ScratchDir dir;
    const auto odd = dir / "<b>bold</b>.mov";
    { std::ofstream(odd) << "not a movie"; }
    素材模型 a(odd);
    素材模型 b("/nowhere/b.mp4");
    b.稳定模式 = 稳定模式::global;
    lib.store.添加素材({a, b});
    lib.view.resize(380, 700);
    lib.view.show();
    ASSERT_EQ(lib.view.卡片数(), 2);
    auto* cardA = lib.view.卡片(a.id);
    EXPECT_EQ(cardA->名称标签()->textFormat(), Qt::PlainText);
    EXPECT_EQ(cardA->时长标签()->text(), "--:--:--");
    EXPECT_EQ(cardA->状态文本标签()->text(), "未设置目标 · 未选范围");
    EXPECT_TRUE(cardA->子模式控件()->isVisibleTo(cardA));
    auto* cardB = lib.view.卡片(b.id);
    EXPECT_EQ(cardB->状态文本标签()->text(), "全局稳定");
    EXPECT_FALSE(cardB->子模式控件()->isVisibleTo(cardB));
    // Unreadable files: the placeholder stays and the store hears failed.
    ASSERT_TRUE(waitFor([&] { return lib.store.查找素材(a.id)->缩略图状态 == 缩略图状态::failed; }));
    EXPECT_FALSE(cardA->有缩略图());

    // Selecting through the card; a selected card shows reset only.
    cardB->findChild<QAbstractButton*>()->click();
    EXPECT_EQ(lib.store.当前素材ID(), b.id);
    EXPECT_TRUE(cardB->是否选中());
    EXPECT_TRUE(cardB->重置按钮()->isVisibleTo(cardB));
    EXPECT_FALSE(cardB->移除按钮()->isVisibleTo(cardB));

    // Locks: a running batch locks mode and remove, an export only reset.
    lib.view.设置流水线运行中(true);
    EXPECT_FALSE(cardA->模式控件()->isEnabled());
    EXPECT_FALSE(cardA->重置按钮()->isEnabled());
    lib.view.设置流水线运行中(false);
    lib.view.设置正在导出(true);
    EXPECT_TRUE(cardA->模式控件()->isEnabled());
    EXPECT_FALSE(cardA->重置按钮()->isEnabled());

    // A batch line replaces the state label, with its progress.
    每素材流水线摘要 line;
    line.素材ID = a.id;
    line.状态 = 流水线业务状态::正在导出;
    line.导出进度 = 0.5;
    line.最后错误 = "<i>disk</i>";
    lib.view.设置流水线摘要({{a.id, line}});
    bool found = false;
    for (auto* l : cardA->findChildren<QLabel*>())
        if (l->isVisibleTo(cardA) && l->text() == "正在导出 50%") found = true;
    EXPECT_TRUE(found);

    // Removing from the store removes the card.
    lib.store.移除素材(b.id, true);
    EXPECT_EQ(lib.view.卡片数(), 1);
    EXPECT_EQ(lib.view.卡片(b.id), nullptr);
}

TEST(LibraryView, RemovalIsConfirmedOrRefusedWithAHint) {
    Library lib;
    素材模型 a("/nowhere/a.mp4");
    a.稳定模式 = 稳定模式::global;  // has settings of its own: the store asks
    lib.store.添加素材({a});
    lib.view.show();
    lib.view.卡片(a.id)->移除按钮()->click();
    ASSERT_TRUE(lib.store.待确认移除素材ID());
    QMessageBox* box = nullptr;
    ASSERT_TRUE(waitFor([&] { return (box = lib.view.findChild<QMessageBox*>()) != nullptr; }));
    EXPECT_EQ(box->text(), "从项目中移除素材？");
    EXPECT_EQ(box->informativeText(), "“a”已有跟踪范围或处理设置。只会从当前项目移除，不会删除硬盘上的原视频。");
    for (auto* b : box->buttons())
        if (b->text() == "取消") b->click();
    ASSERT_TRUE(waitFor([&] { return !lib.store.待确认移除素材ID(); }));
    EXPECT_EQ(lib.view.卡片数(), 1);

    lib.view.卡片(a.id)->移除按钮()->click();
    ASSERT_TRUE(waitFor([&] { return (box = lib.view.findChild<QMessageBox*>()) != nullptr && box->isVisible(); }));
    for (auto* b : box->buttons())
        if (b->text() == "从项目中移除") b->click();
    ASSERT_TRUE(waitFor([&] { return lib.view.卡片数() == 0; }));

    lib.store.添加素材({素材模型("/nowhere/c.mp4")});
    lib.removeAnswer = 素材移除操作结果::流水线运行中;
    lib.view.卡片(lib.store.素材列表()[0].id)->移除按钮()->click();
    EXPECT_EQ(lib.view.提示文本(), QString("流水线运行中，暂不能移除素材"));
}

// A card shown before the probe knew the duration asked for the first frame
// (black in many films); once the duration is known it shows the middle one.
TEST(LibraryView, CardPictureFollowsTheDurationOnceItIsKnown) {
    std::mutex mutex;
    std::vector<double> asked;
    // The picture's blue channel tells the time it was made for.
    视频缩略图缓存服务 thumbnails([&](const std::filesystem::path&, double seconds, double, double, const CancelToken&) {
        std::lock_guard lock(mutex);
        asked.push_back(seconds);
        return cv::Mat(18, 32, CV_8UC4, cv::Scalar(seconds * 10, 0, 0, 255));
    });
    素材状态 store;
    素材库视图 view(store, &thumbnails, {});
    素材模型 m(test::dataFile("Megamind.avi"));
    store.添加素材({m});
    view.show();
    ASSERT_TRUE(waitFor([&] { return store.查找素材(m.id)->缩略图状态 == 缩略图状态::ready; }));
    store.更新素材(m.id, [](素材模型& mm) { mm.时长 = 11.261; });
    auto* card = view.卡片(m.id);
    ASSERT_TRUE(waitFor([&] { return card->有缩略图() && qBlue(card->缩略图().pixel(0, 0)) == 56; }));
    std::lock_guard lock(mutex);
    EXPECT_EQ(asked.back(), 11.261 / 2);
}

}  // namespace
}  // namespace velmora
