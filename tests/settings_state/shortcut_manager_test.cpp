// The shortcut manager against a real settings file: what each action shows,
// the stored form after changes and across a restart, the change rules and
// their refusals, and stored values that must not load.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include <QByteArray>
#include <QSettings>

#include "tests/support/common/test_support.h"
#include "ui/settings/state/快捷键管理器.h"

namespace velmora {
namespace {

using M = 快捷键修饰键;
using A = 快捷键动作;
using R = 快捷键设置结果;

快捷键绑定 B(std::string key, std::set<M> mods = {}) { return 快捷键绑定::单键(std::move(key), std::move(mods)); }

class ShortcutManager : public ::testing::Test {
protected:
    test::ScratchDir dir;
    QString file = QString::fromStdString((dir.path() / "settings.ini").string());
    std::unique_ptr<QSettings> settings = open();

    std::unique_ptr<QSettings> open() { return std::make_unique<QSettings>(file, QSettings::IniFormat); }
    // A new process: the settings read again from the file.
    std::unique_ptr<快捷键管理器> restart() {
        settings = open();
        return std::make_unique<快捷键管理器>(settings.get());
    }
    Json stored() {
        settings->sync();
        const QByteArray data = settings->value(QString::fromUtf8("Quenvar.快捷键.v1")).toByteArray();
        return Json::parse(data.constData(), data.constData() + data.size());
    }
    void store(const std::string& text) {
        settings->setValue(QString::fromUtf8("Quenvar.快捷键.v1"), QByteArray::fromStdString(text));
        settings->sync();
    }
};

TEST_F(ShortcutManager, WithoutAStoredValueEveryActionShowsItsDefault) {
    快捷键管理器 m(settings.get());
    EXPECT_EQ(m.显示文本(A::播放暂停), "Space");
    EXPECT_EQ(m.显示文本(A::放大), "+");
    EXPECT_EQ(m.显示文本(A::临时平移), "Alt + 拖动");
    EXPECT_EQ(m.临时平移快捷键(), B("option"));
    EXPECT_EQ(m.版本(), 0);
    EXPECT_FALSE(settings->contains(QString::fromUtf8("Quenvar.快捷键.v1")));  // loading never writes
}

TEST_F(ShortcutManager, ChangesAreStoredAtOnceAndSurviveARestart) {
    {
        快捷键管理器 m(settings.get());
        EXPECT_EQ(m.清除快捷键(A::选择目标), R::成功());
        EXPECT_EQ(m.版本(), 1);
    }
    EXPECT_EQ(stored(), Json::parse(R"([{"动作ID":"drawTrackingBox"}])"));
    auto m = restart();
    EXPECT_EQ(m->当前快捷键(A::选择目标), std::nullopt);
    EXPECT_EQ(m->显示文本(A::选择目标), "未设置");
    for (A a : 全部快捷键动作) {
        if (a != A::选择目标) { EXPECT_EQ(m->当前快捷键(a), 默认快捷键(a)); }
    }

    // A custom pan key shows with the drag text; clearing it shows the default Alt text again.
    EXPECT_EQ(m->设置快捷键(B("p", {M::shift}), A::临时平移), R::成功());
    EXPECT_EQ(m->显示文本(A::临时平移), "Shift+P + 拖动");
    m->清除快捷键(A::临时平移);
    EXPECT_EQ(m->显示文本(A::临时平移), "Alt + 拖动");

    EXPECT_EQ(m->设置快捷键(B("k"), A::上一帧), R::成功());
    EXPECT_EQ(m->全部恢复默认(), R::成功());
    EXPECT_EQ(stored(), Json::array());
    m = restart();
    for (A a : 全部快捷键动作) EXPECT_EQ(m->当前快捷键(a), 默认快捷键(a));
}

TEST_F(ShortcutManager, SettingFollowsTheRulesAndRefusalsChangeNothing) {
    快捷键管理器 m(settings.get());
    const struct {
        const char* what;
        std::optional<快捷键绑定> binding;
        A action;
        R result;
    } refused[] = {
        {"another action's key", B("b"), A::上一帧, R::需要替换(A::选择目标)},
        {"Ctrl+W", B("w", {M::command}), A::放大, R::系统保留()},
        {"Ctrl+Q even for the pan key", B("q", {M::command}), A::临时平移, R::系统保留()},
        {"plain Space as pan key", B("space"), A::临时平移, R::播放暂停保留空格()},
        {"the pan key's Option for another action", B("option"), A::缩小, R::需要替换(A::临时平移)},
    };
    for (const auto& c : refused) {
        EXPECT_EQ(m.设置快捷键(c.binding, c.action), c.result) << c.what;
        EXPECT_EQ(m.版本(), 0) << c.what;
    }
    EXPECT_FALSE(settings->contains(QString::fromUtf8("Quenvar.快捷键.v1")));

    // Forced: the other action is left without a shortcut, not at its default.
    EXPECT_EQ(m.设置快捷键(B("b"), A::上一帧, true), R::成功());
    EXPECT_EQ(m.当前快捷键(A::选择目标), std::nullopt);
    EXPECT_EQ(m.当前快捷键(A::上一帧), B("b"));
    // Shift+Space and Ctrl+Shift+W are free.
    EXPECT_EQ(m.设置快捷键(B("space", {M::shift}), A::临时平移), R::成功());
    EXPECT_EQ(m.设置快捷键(B("w", {M::command, M::shift}), A::放大), R::成功());
    // The action's own binding is no conflict, and it becomes an entry of its own.
    EXPECT_EQ(m.设置快捷键(B("f"), A::适合窗口), R::成功());
    const Json saved = stored();
    EXPECT_TRUE(std::any_of(saved.begin(), saved.end(), [](const Json& e) { return e["动作ID"] == "fitToView"; }));
    // Entries are written in the actions' declaration order.
    std::vector<std::string> order;
    for (const Json& e : saved) order.push_back(e["动作ID"]);
    EXPECT_EQ(order, (std::vector<std::string>{"drawTrackingBox", "previousFrame", "fitToView", "zoomIn", "temporaryPan"}));
    EXPECT_EQ(m.版本(), 4);

    m.恢复默认(A::选择目标);
    EXPECT_EQ(m.当前快捷键(A::选择目标), B("b"));
}

TEST_F(ShortcutManager, StoredValuesThatCannotLoadLeaveTheDefaults) {
    const struct {
        const char* what;
        std::string text;
        std::optional<快捷键绑定> previousFrame;  // what 上一帧 has after loading
        std::optional<快捷键绑定> pan;
    } cases[] = {
        {"not JSON", "{", B("left"), B("option")},
        {"not an array", R"({"动作ID":"previousFrame"})", B("left"), B("option")},
        {"one undecodable binding", R"([{"动作ID":"previousFrame","当前快捷键":{"主按键":"k","修饰键":[]}},
            {"动作ID":"nextFrame","当前快捷键":{"主按键":"j"}}])", B("left"), B("option")},
        {"an entry without 动作ID", R"([{"动作ID":"previousFrame","当前快捷键":{"主按键":"k","修饰键":[]}},{}])",
         B("left"), B("option")},
        {"unknown action skipped", R"([{"动作ID":"rewind","当前快捷键":{"主按键":"r","修饰键":[]}},
            {"动作ID":"previousFrame","当前快捷键":{"主按键":"k","修饰键":[]}}])", B("k"), B("option")},
        {"null binding means none", R"([{"动作ID":"previousFrame","当前快捷键":null}])", std::nullopt, B("option")},
        {"later entry wins", R"([{"动作ID":"previousFrame"},{"动作ID":"previousFrame","当前快捷键":{"主按键":"k","修饰键":[]}}])",
         B("k"), B("option")},
        {"plain Space for the pan key is ignored", R"([{"动作ID":"temporaryPan","当前快捷键":{"主按键":"p","修饰键":[]}},
            {"动作ID":"temporaryPan","当前快捷键":{"主按键":"space","修饰键":[]}}])", B("left"), B("p")},
        // A list is a few kB, four levels deep: far beyond that the value is not parsed at all.
        {"nested a few levels within an entry", R"([{"动作ID":"previousFrame","当前快捷键":{"主按键":"k","修饰键":[]},"x":[[[]]]}])",
         B("k"), B("option")},
        {"nested too deep within an entry",
         R"([{"动作ID":"previousFrame","当前快捷键":{"主按键":"k","修饰键":[]},"x":)" + std::string(40, '[') +
             std::string(40, ']') + "}]",
         B("left"), B("option")},
        {"longer than any list", R"([{"动作ID":"previousFrame","当前快捷键":{"主按键":"k","修饰键":[]}})" +
                                     std::string(100 * 1024, ' ') + "]",
         B("left"), B("option")},
        {"5 MB of brackets", std::string(5 * 1024 * 1024, '['), B("left"), B("option")},
    };
    for (const auto& c : cases) {
        store(c.text);
        快捷键管理器 m(settings.get());
        EXPECT_EQ(m.当前快捷键(A::上一帧), c.previousFrame) << c.what;
        EXPECT_EQ(m.临时平移快捷键(), c.pan) << c.what;
        EXPECT_EQ(settings->value(QString::fromUtf8("Quenvar.快捷键.v1")).toByteArray().toStdString(), c.text) << c.what;
    }
}

// The stored list as a save writes it: one entry per (action, binding).
std::string storedList(const std::vector<std::pair<A, std::optional<快捷键绑定>>>& entries) {
    Json list = Json::array();
    for (const auto& [a, b] : entries) {
        Json e{{"动作ID", std::string(enumRawValue(a))}};
        if (b) e["当前快捷键"] = toJson(*b);
        list.push_back(std::move(e));
    }
    return list.dump();
}

// What the change rules keep: every binding one a key press gives, none
// system-reserved, plain Space never on the pan key, no two actions alike.
void expectTheRulesHold(const 快捷键管理器& m) {
    for (A a : 全部快捷键动作) {
        const auto b = m.当前快捷键(a);
        if (!b) continue;
        EXPECT_TRUE(b->是否可录制()) << enumRawValue(a) << " has " << b->主按键.substr(0, 40);
        EXPECT_FALSE(b->是否系统保留()) << enumRawValue(a);
        if (a == A::临时平移) {
            EXPECT_NE(*b, B("space"));
        }
        EXPECT_EQ(m.查找冲突(*b, a), std::nullopt) << enumRawValue(a) << " shares " << b->主按键;
    }
}

// Stored bindings that no change could have made load as the change rules
// allow: what breaks them falls back to the default, the rest loads.
TEST_F(ShortcutManager, StoredBindingsThatBreakTheChangeRulesFallBackToTheDefaults) {
    std::vector<std::pair<A, std::optional<快捷键绑定>>> allA;
    for (A a : 全部快捷键动作) allA.emplace_back(a, B("a"));
    const struct {
        const char* what;
        std::vector<std::pair<A, std::optional<快捷键绑定>>> entries;
        std::map<A, std::optional<快捷键绑定>> expected;   // the others keep their defaults
    } cases[] = {
        {"every action on one key: the first keeps it", allA, {{A::播放暂停, B("a")}}},
        {"plain Space on the box key", {{A::选择目标, B("space")}}, {}},
        {"Escape on the next frame", {{A::下一帧, B("escape")}}, {}},
        {"a 60,000-byte key name", {{A::上一帧, B(std::string(60000, 'k'))}}, {}},
        {"a format string", {{A::上一帧, B("%s%n")}}, {}},
        {"a word", {{A::上一帧, B("left arrow")}}, {}},
        {"upper case", {{A::上一帧, B("K")}}, {}},
        {"a reserved combination", {{A::上一帧, B("q", {M::command})}}, {}},
        {"the bare Option key off the pan key", {{A::上一帧, B("option")}}, {}},
        {"Option with a modifier", {{A::临时平移, B("option", {M::shift})}}, {}},
        {"two actions swapped: both load",
         {{A::上一帧, B("right")}, {A::下一帧, B("left")}},
         {{A::上一帧, B("right")}, {A::下一帧, B("left")}}},
        {"a forced change: both load",
         {{A::选择目标, std::nullopt}, {A::上一帧, B("b")}},
         {{A::选择目标, std::nullopt}, {A::上一帧, B("b")}}},
        {"a fallback that meets another entry yields that one too",
         {{A::上一帧, B("escape")}, {A::播放暂停, B("left")}},
         {}},
        {"letters, digits, named keys with modifiers",
         {{A::上一帧, B("k", {M::command, M::shift})}, {A::下一帧, B("7")}, {A::放大, B("长")},
          {A::缩小, B("tab", {M::shift})}},
         {{A::上一帧, B("k", {M::command, M::shift})}, {A::下一帧, B("7")}, {A::放大, B("长")},
          {A::缩小, B("tab", {M::shift})}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = storedList(c.entries);
        store(text);
        快捷键管理器 m(settings.get());
        for (A a : 全部快捷键动作) {
            const auto it = c.expected.find(a);
            EXPECT_EQ(m.当前快捷键(a), it == c.expected.end() ? std::optional(默认快捷键(a)) : it->second)
                << enumRawValue(a);
        }
        expectTheRulesHold(m);
        EXPECT_EQ(settings->value(QString::fromUtf8("Quenvar.快捷键.v1")).toByteArray().toStdString(), text)
            << "loading never writes";
    }
}

// Seeded stored lists drawn from keys of every kind, the defaults among
// them: whatever the list, the loaded bindings keep the change rules, and a
// list that keeps them loads as it is.
TEST_F(ShortcutManager, EverySeededStoredListLoadsWithinTheChangeRules) {
    std::vector<快捷键绑定> pool;
    for (A a : 全部快捷键动作) pool.push_back(默认快捷键(a));
    for (const char* key : {"a", "k", "z", "0", "9", "长", "space", "escape", "left", "tab", "q", "w", "%s%n", "K",
                            "", "option", "ab"})
        pool.push_back(B(key));
    pool.push_back(B("q", {M::command}));
    pool.push_back(B("w", {M::command, M::shift}));
    pool.push_back(B("space", {M::shift}));
    pool.push_back(B(std::string(600, 'x')));
    for (uint32_t seed = 1; seed <= 100; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        std::vector<std::pair<A, std::optional<快捷键绑定>>> entries;
        const int count = int(random() % 14);
        for (int i = 0; i < count; ++i) {
            const A a = 全部快捷键动作[random() % 全部快捷键动作.size()];
            if (random() % 8 == 0) entries.emplace_back(a, std::nullopt);
            else entries.emplace_back(a, pool[random() % pool.size()]);
        }
        store(storedList(entries));
        快捷键管理器 m(settings.get());
        expectTheRulesHold(m);
        // A list within the rules loads as it is: the later entry of an action wins.
        std::map<A, std::optional<快捷键绑定>> last;
        for (const auto& [a, b] : entries) last[a] = b;
        bool within = true;
        for (const auto& [a, b] : last)
            within = within && (!b || (b->是否可录制() && !b->是否系统保留() && !(a == A::临时平移 && *b == B("space"))));
        std::vector<快捷键绑定> held;
        for (A a : 全部快捷键动作) {
            const auto it = last.find(a);
            const auto b = it == last.end() ? std::optional(默认快捷键(a)) : it->second;
            if (!b) continue;
            within = within && std::find(held.begin(), held.end(), *b) == held.end();
            held.push_back(*b);
        }
        if (!within) continue;
        for (const auto& [a, b] : last) EXPECT_EQ(m.当前快捷键(a), b) << enumRawValue(a);
    }
}

TEST_F(ShortcutManager, ShortcutsActOnlyInTheMainContext) {
    快捷键管理器 m(settings.get());
    int notified = 0;
    QObject::connect(&m.notifier(), &Notifier::changed, [&](int f) { notified += f == 快捷键管理器::上下文字段; });
    EXPECT_TRUE(m.可以处理快捷键());
    for (auto c : {快捷键上下文::快捷键录制, 快捷键上下文::文本输入}) {
        m.设置当前上下文(c);
        EXPECT_FALSE(m.可以处理快捷键());
    }
    m.设置当前上下文(快捷键上下文::主界面);
    EXPECT_TRUE(m.可以处理快捷键());
    EXPECT_EQ(notified, 3);
}

}  // namespace
}  // namespace velmora
