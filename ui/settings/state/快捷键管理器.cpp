#include "ui/settings/state/快捷键管理器.h"

#include <QByteArray>
#include <QSettings>
#include <QVariant>

namespace velmora {

namespace {

QString 键名() { return QString::fromUtf8(快捷键管理器::存储Key.data(), qsizetype(快捷键管理器::存储Key.size())); }

bool 是普通空格(const 快捷键绑定& b) { return b == 快捷键绑定::单键("space"); }

}  // namespace

快捷键管理器::快捷键管理器(QSettings* 存储) {
    if (!存储) {
        自有存储_ = std::make_unique<QSettings>();
        存储 = 自有存储_.get();
    }
    存储_ = 存储;
    载入();
}

快捷键管理器::~快捷键管理器() = default;

void 快捷键管理器::载入() {
    // The stored list is a few kB, four levels deep; a value far beyond that
    // is not ours and is not parsed at all.
    constexpr std::size_t 最大字节数 = 64 * 1024;
    constexpr int 最大嵌套层数 = 8;
    const QVariant value = 存储_->value(键名());
    if (value.typeId() != QMetaType::QByteArray) return;
    const QByteArray data = value.toByteArray();
    // Decode the whole array first: one bad entry leaves every action at its default.
    std::vector<std::pair<std::string, std::optional<快捷键绑定>>> entries;
    try {
        const Json j = parseBoundedJson(std::string_view(data.constData(), static_cast<std::size_t>(data.size())),
                                        最大字节数, 最大嵌套层数);
        if (!j.is_array()) return;
        for (const Json& e : j) {
            if (!e.is_object() || !e.contains("动作ID") || !e.at("动作ID").is_string()) return;
            std::optional<快捷键绑定> b;
            if (e.contains("当前快捷键") && !e.at("当前快捷键").is_null())
                b = fromJson<快捷键绑定>(e.at("当前快捷键"));
            entries.emplace_back(e.at("动作ID").get<std::string>(), std::move(b));
        }
    } catch (const std::exception&) {
        return;
    }
    for (auto& [id, b] : entries) {
        const auto a = enumFromRaw<快捷键动作>(id);
        if (!a) continue;
        // What no change could have stored is not loaded either.
        if (b && (!b->是否可录制() || 规则拒绝(*b, *a))) continue;
        配置_[*a] = std::move(b);
    }
    让冲突项恢复默认();
}

std::optional<快捷键设置结果> 快捷键管理器::规则拒绝(const 快捷键绑定& B, 快捷键动作 a) {
    if (B.是否系统保留()) return 快捷键设置结果::系统保留();
    if (a == 快捷键动作::临时平移 && 是普通空格(B)) return 快捷键设置结果::播放暂停保留空格();
    return std::nullopt;
}

void 快捷键管理器::让冲突项恢复默认() {
    // Each pass drops at least one entry, and the defaults share no binding.
    for (bool changed = true; changed;) {
        changed = false;
        for (快捷键动作 a : 全部快捷键动作) {
            const auto it = 配置_.find(a);
            if (it == 配置_.end() || !it->second) continue;
            for (快捷键动作 other : 全部快捷键动作) {
                if (other == a || 当前快捷键(other) != it->second) continue;
                // A default, or an earlier action's own entry, keeps the binding.
                if (!配置_.contains(other) || other < a) {
                    配置_.erase(it);
                    changed = true;
                    break;
                }
            }
        }
    }
}

std::optional<快捷键绑定> 快捷键管理器::当前快捷键(快捷键动作 a) const {
    if (const auto it = 配置_.find(a); it != 配置_.end()) return it->second;
    return 默认快捷键(a);
}

std::string 快捷键管理器::显示文本(快捷键动作 a) const {
    const auto b = 当前快捷键(a);
    // A cleared pan key still reads as the default key with the drag.
    if (a == 快捷键动作::临时平移) return b.value_or(默认快捷键(a)).显示文本() + " + 拖动";
    return b ? b->显示文本() : "未设置";
}

std::optional<快捷键动作> 快捷键管理器::查找冲突(const 快捷键绑定& B, 快捷键动作 a) const {
    for (快捷键动作 other : 全部快捷键动作) {
        if (other == a) continue;
        const auto b = 当前快捷键(other);
        if (b && *b == B) return other;
    }
    return std::nullopt;
}

快捷键设置结果 快捷键管理器::设置快捷键(const std::optional<快捷键绑定>& B, 快捷键动作 a, bool 强制) {
    if (B)
        if (const auto refused = 规则拒绝(*B, a)) return *refused;
    if (B) {
        if (const auto other = 查找冲突(*B, a)) {
            if (!强制) return 快捷键设置结果::需要替换(*other);
            配置_[*other] = std::nullopt;
        }
    }
    配置_[a] = B;
    保存();
    return 快捷键设置结果::成功();
}

快捷键设置结果 快捷键管理器::清除快捷键(快捷键动作 a) {
    配置_[a] = std::nullopt;
    保存();
    return 快捷键设置结果::成功();
}

快捷键设置结果 快捷键管理器::恢复默认(快捷键动作 a) {
    配置_.erase(a);
    保存();
    return 快捷键设置结果::成功();
}

快捷键设置结果 快捷键管理器::全部恢复默认() {
    配置_.clear();
    保存();
    return 快捷键设置结果::成功();
}

void 快捷键管理器::保存() {
    try {
        Json list = Json::array();
        for (快捷键动作 a : 全部快捷键动作) {
            const auto it = 配置_.find(a);
            if (it == 配置_.end()) continue;
            Json e{{"动作ID", std::string(enumRawValue(a))}};
            if (it->second) e["当前快捷键"] = toJson(*it->second);
            list.push_back(std::move(e));
        }
        const std::string text = list.dump();
        存储_->setValue(键名(), QByteArray(text.data(), qsizetype(text.size())));
        存储_->sync();
    } catch (const std::exception&) {
        // A key name that is not valid UTF-8 cannot be written; the old value stays.
    }
    ++版本_;
    notifier_.notify(版本字段);
}

void 快捷键管理器::设置当前上下文(快捷键上下文 c) {
    当前上下文_ = c;
    notifier_.notify(上下文字段);
}

}  // namespace velmora
