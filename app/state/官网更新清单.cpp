/*
 * Turns the raw bytes of an update manifest into a checked value and answers the version questions
 * of an update check. The reader refuses bad input by throwing, while the version rules return an
 * empty optional, so "cannot tell" stays distinct from "no". Both halves share one digit splitter:
 * the reader runs the manifest's version texts through the same parsers the comparisons use.
 * Nothing is kept between calls.
 */
#include "app/state/官网更新清单.h"

#include <charconv>

#include <QTextBoundaryFinder>
#include <nlohmann/json.hpp>

namespace velmora {

namespace 官网更新版本规则 {

namespace {

// Splits at "." (empty pieces dropped) after checking the whole text is
// 2..3 or exactly 3 runs of ASCII digits; a piece that overflows 64 bits is
// dropped, which leaves too few pieces.
std::vector<int64_t> 拆分(std::string_view 文本, int 最少段, int 最多段) {
    std::vector<int64_t> out;
    int 段数 = 0;
    size_t i = 0;
    while (true) {
        const size_t 起 = i;
        while (i < 文本.size() && 文本[i] >= '0' && 文本[i] <= '9') ++i;
        // An empty run ends the parse, which refuses empty text, "1..2", ".1.2" and the trailing
        // dot of "1.2.".
        if (i == 起) return {};
        ++段数;
        int64_t v = 0;
        auto [p, ec] = std::from_chars(文本.data() + 起, 文本.data() + i, v);
        if (ec == std::errc() && p == 文本.data() + i) out.push_back(v);
        if (i == 文本.size()) break;
        if (文本[i] != '.') return {};
        ++i;
    }
    if (段数 < 最少段 || 段数 > 最多段) return {};
    return out;
}

}  // namespace

std::optional<版本> 解析应用版本(std::string_view 文本) {
    auto parts = 拆分(文本, 3, 3);
    // Catches malformed text and a number too large for 64 bits alike, since both leave fewer than
    // three values.
    if (parts.size() != 3) return std::nullopt;
    return 版本{parts[0], parts[1], parts[2]};
}

std::optional<版本> 解析系统版本(std::string_view 文本) {
    auto parts = 拆分(文本, 2, 3);
    if (parts.size() != 2 && parts.size() != 3) return std::nullopt;
    // Pads "14.2" to {14, 2, 0}, so it compares equal to "14.2.0".
    parts.resize(3, 0);
    return 版本{parts[0], parts[1], parts[2]};
}

std::optional<int> 比较(std::string_view a, std::string_view b) {
    auto va = 解析应用版本(a);
    auto vb = 解析应用版本(b);
    if (!va || !vb) return std::nullopt;
    // Arrays compare element by element as numbers, so 1.10.0 ranks above 1.9.0.
    if (*va < *vb) return -1;
    if (*va > *vb) return 1;
    return 0;
}

std::optional<bool> 满足最低系统(std::string_view 最低, const std::vector<int64_t>& 当前) {
    auto m = 解析系统版本(最低);
    if (!m) return std::nullopt;
    if (当前.size() != 2 && 当前.size() != 3) return std::nullopt;
    版本 c{当前[0], 当前[1], 当前.size() == 3 ? 当前[2] : 0};
    return c >= *m;
}

std::optional<bool> 是否较新(std::string_view 清单版本, int64_t 清单构建, std::string_view 安装版本, int64_t 安装构建) {
    if (清单构建 < 1 || 安装构建 < 1) return std::nullopt;
    auto c = 比较(清单版本, 安装版本);
    if (!c) return std::nullopt;
    // The build only breaks a tie: 1.2.0 build 7 is newer than 1.2.0 build 5, but 1.1.0 build 9 is
    // not.
    return *c > 0 || (*c == 0 && 安装构建 < 清单构建);
}

}  // namespace 官网更新版本规则

namespace 官网更新清单解析器 {

bool 含中文(const QString& 文本) {
    // The block lies in the basic plane, so no surrogate unit can fall in it.
    for (QChar c : 文本)
        if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF) return true;
    return false;
}

namespace {

qsizetype 字符数(const QString& s) {
    QTextBoundaryFinder f(QTextBoundaryFinder::Grapheme, s);
    // Counts user-perceived characters, so a base letter with its combining marks is one; empty
    // text gives 0.
    qsizetype n = 0;
    while (f.toNextBoundary() != -1) ++n;
    return n;
}

[[noreturn]] void 无效() { throw 官网更新清单异常(官网更新清单错误::字段或格式无效); }

QString 文本字段(const nlohmann::json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_string()) 无效();
    return QString::fromStdString(it->get<std::string>());
}

}  // namespace

官网更新清单 解析(const QByteArray& 数据) {
    if (数据.size() > 最大字节数) throw 官网更新清单异常(官网更新清单错误::数据过大);
    // With exceptions off, a syntax error yields a discarded value, which is then reported as this
    // module's own exception.
    nlohmann::json j = nlohmann::json::parse(数据.constBegin(), 数据.constEnd(), nullptr, false);
    if (j.is_discarded() || !j.is_object()) 无效();

    官网更新清单 m;
    m.version = 文本字段(j, "version");
    m.minimumOS = 文本字段(j, "minimumOS");
    m.releaseNotes = 文本字段(j, "releaseNotes");
    auto b = j.find("build");
    if (b == j.end() || !b->is_number_integer()) 无效();
    // A larger unsigned value would turn negative in the signed conversion below.
    if (b->is_number_unsigned() && b->get<uint64_t>() > uint64_t(INT64_MAX)) 无效();
    m.build = b->get<int64_t>();

    if (!官网更新版本规则::解析应用版本(m.version.toStdString())) 无效();
    if (m.build < 1) 无效();
    if (!官网更新版本规则::解析系统版本(m.minimumOS.toStdString())) 无效();
    // Trimming serves this test only; the stored notes keep their outer whitespace, and it counts
    // towards the length limit.
    if (m.releaseNotes.trimmed().isEmpty()) 无效();
    if (!含中文(m.releaseNotes)) 无效();
    if (字符数(m.releaseNotes) > 说明最大字符数) 无效();
    return m;
}

}  // namespace 官网更新清单解析器

}  // namespace velmora
