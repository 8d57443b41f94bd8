// The export settings form: the bit-rate text's number rule (C locale,
// whole text, 1 to 500), what each keystroke saves, the mode switch, the
// option tables and "恢复默认", on a real settings store.

#include <gtest/gtest.h>

#include <clocale>

#include <QSettings>

#include "export/导出产品设置状态.h"
#include "tests/support/common/test_support.h"
#include "ui/settings/state/导出设置表单.h"

namespace velmora {
namespace {

struct Store {
    test::ScratchDir dir;
    QSettings settings{QString::fromStdString((dir / "settings.ini").string()), QSettings::IniFormat};
    导出产品设置状态 store{&settings};
    导出设置表单 form{store};
    double rate() const { return store.当前().码率.是自定义() ? store.当前().码率.兆比特每秒() : -1; }
};

TEST(ExportSettingsForm, BitRateTextRule) {
    // The user's locale never changes the reading: a German numeric locale,
    // where strtod would take "12,5", is set while the table runs.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = previous ? previous : "C";
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    const std::pair<const char*, std::optional<double>> cases[] = {
        {"20", 20},       {"1", 1},          {"500", 500},      {"12.5", 12.5}, {"1e2", 100}, {"+20", 20},
        {".5e1", 5},      {"12,5", {}},      {" 20", {}},       {"20 ", {}},    {"\t20", {}}, {"501", {}},
        {"0", {}},        {"0.999", {}},     {"-20", {}},       {"abc", {}},    {"", {}},     {"0x14", {}},
        {"20Mbps", {}},   {"1,000", {}},     {"inf", {}},       {"nan", {}},    {"+", {}},    {"+-20", {}},
        {"1e400", {}},    {"500.0000001", {}},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(导出设置表单::有效码率(text), expected) << '"' << text << '"';
    std::setlocale(LC_NUMERIC, saved.c_str());

    EXPECT_EQ(导出设置表单::码率文本(20), "20");
    EXPECT_EQ(导出设置表单::码率文本(12.5), "12.5");
    EXPECT_EQ(导出设置表单::码率文本(123.4567), "123.457");
}

TEST(ExportSettingsForm, EachValidKeystrokeSavesAndAnInvalidOneKeepsTheLastRate) {
    Store s;
    s.form.码率模式选择(1);  // nothing typed: 20 Mbps
    EXPECT_EQ(s.rate(), 20);
    for (const auto& [text, rate] : {std::pair{"1", 1.0}, {"15", 15.0}, {"150", 150.0}}) {
        s.form.校验码率输入(text);
        EXPECT_EQ(s.rate(), rate);
        EXPECT_FALSE(s.form.错误文本());
    }
    s.form.校验码率输入("1501");
    EXPECT_EQ(s.rate(), 150);
    EXPECT_EQ(s.form.错误文本(), std::optional<std::string>("自定义码率请输入 1–500 Mbps 的数字"));
    EXPECT_EQ(s.form.码率输入(), "1501");
    // A picker change saves and clears the error, the text stays invalid.
    s.form.提交选项(导出设置行::分辨率, 2);
    EXPECT_EQ(s.store.当前().分辨率, 导出分辨率模式::p2K);
    EXPECT_FALSE(s.form.错误文本());
    // Automatic and back: an invalid text gives 20 and is kept as typed.
    s.form.码率模式选择(0);
    EXPECT_FALSE(s.store.当前().码率.是自定义());
    s.form.码率模式选择(1);
    EXPECT_EQ(s.rate(), 20);
    EXPECT_EQ(s.form.码率输入(), "1501");
    s.form.校验码率输入("35");
    s.form.码率模式选择(0);
    s.form.码率模式选择(1);
    EXPECT_EQ(s.rate(), 35);
    // Persisted: a new store reads the rate back, and the form shows it.
    导出产品设置状态 again(&s.settings);
    EXPECT_EQ(again.当前().码率, 导出码率模式::自定义Mbps(35));
    s.form.校验码率输入("12.5");
    导出设置表单 shown(s.store);
    shown.载入码率输入();
    EXPECT_EQ(shown.码率输入(), "12.5");
}

TEST(ExportSettingsForm, OptionsMapToStoredValuesAndRestoreDefaults) {
    Store s;
    s.form.提交选项(导出设置行::帧率, 7);  // "59.94"
    EXPECT_EQ(s.store.当前().帧率, 导出帧率模式::固定(60000.0 / 1001.0));
    EXPECT_EQ(选中选项(导出设置行::帧率, s.store.当前()), 7);
    s.form.提交选项(导出设置行::编码, 1);
    s.form.提交选项(导出设置行::格式, 1);
    s.form.提交选项(导出设置行::音频, 1);
    EXPECT_EQ(s.store.当前().编码, 导出视频编码::H264);
    EXPECT_EQ(s.store.当前().容器, 导出容器::MOV);
    EXPECT_EQ(s.store.当前().音频, 导出音频策略::保留);
    for (auto row : 导出设置行全部)
        for (int i = 0; i < int(选项文本(row).size()); ++i) {
            导出产品设置 v;
            选择选项(row, i, v);
            EXPECT_EQ(选中选项(row, v), i) << 行标签(row) << ' ' << i;
            EXPECT_NO_THROW(v.校验());
        }
    s.form.校验码率输入("abc");
    s.form.恢复默认();
    EXPECT_EQ(s.store.当前(), 导出产品设置::默认());
    EXPECT_EQ(s.form.码率输入(), "20");
    EXPECT_FALSE(s.form.错误文本());
}

}  // namespace
}  // namespace velmora
