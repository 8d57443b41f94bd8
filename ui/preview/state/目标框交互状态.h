#pragma once
// Which target box is selected and which editing gesture runs. The boxes
// themselves live in the material; this holds the selection, the gesture and
// the temporary box drawn during it. Main thread only. Each operation sets
// the mode it names whatever the mode was, and every assignment to a
// published field notifies at once (observers may see intermediate states).

#include <optional>
#include <string_view>
#include <variant>

#include "platform/core/uuid.h"
#include "platform/notifier.h"
#include "ui/preview/state/视频预览坐标转换.h"

namespace velmora {

// The box of a segment, or (no id) the material's pending target.
struct 目标框目标引用 {
    std::optional<Uuid> 片段ID;   // none: 待绑定
    static 目标框目标引用 片段(const Uuid& id) { return {id}; }
    static 目标框目标引用 待绑定() { return {std::nullopt}; }
    friend bool operator==(const 目标框目标引用&, const 目标框目标引用&) = default;
};

enum class 目标框角点 { 左上, 右上, 左下, 右下 };
std::string_view 原始值(目标框角点 角点);
std::optional<目标框角点> 目标框角点从原始值(std::string_view 文本);

namespace 目标框编辑模式 {
struct 绘制 {
    std::optional<Uuid> 片段ID;
    friend bool operator==(const 绘制&, const 绘制&) = default;
};
struct 已选中 {
    Uuid 片段ID;
    friend bool operator==(const 已选中&, const 已选中&) = default;
};
struct 移动 {
    目标框目标引用 目标;
    friend bool operator==(const 移动&, const 移动&) = default;
};
struct 调整 {
    目标框目标引用 目标;
    目标框角点 角点;
    friend bool operator==(const 调整&, const 调整&) = default;
};
struct 空闲 {
    friend bool operator==(const 空闲&, const 空闲&) = default;
};
struct 待绑定已选中 {
    friend bool operator==(const 待绑定已选中&, const 待绑定已选中&) = default;
};
using 值 = std::variant<绘制, 已选中, 移动, 调整, 空闲, 待绑定已选中>;
}  // namespace 目标框编辑模式

class 目标框交互状态 {
public:
    enum 字段 { 模式字段, 临时归一化框字段, 选中片段ID字段, 是否选中待绑定目标字段 };
    Notifier& notifier() { return notifier_; }

    const 目标框编辑模式::值& 模式() const { return 模式_; }
    const std::optional<预览矩形>& 临时归一化框() const { return 临时归一化框_; }
    const std::optional<Uuid>& 选中片段ID() const { return 选中片段ID_; }
    bool 是否选中待绑定目标() const { return 是否选中待绑定目标_; }

    void 开始绘制(const std::optional<Uuid>& 片段ID, bool 已有目标框);
    void 更新临时框(const 预览矩形& r);
    void 开始移动(const 目标框目标引用& 目标, const 预览矩形& r);
    void 开始调整(const 目标框目标引用& 目标, 目标框角点 角点, const 预览矩形& r);
    void 选中目标框(const Uuid& 片段ID);
    void 选中待绑定目标();
    void 选中目标(const 目标框目标引用& 目标);
    void 同步选中(const std::optional<Uuid>& 片段ID, bool 已有目标框) { 开始绘制(片段ID, 已有目标框); }
    void 结束编辑();
    void 取消选择();

private:
    void 设模式(目标框编辑模式::值 v);
    void 设临时框(std::optional<预览矩形> r);
    void 设选中(std::optional<Uuid> id);
    void 设待绑定(bool v);

    目标框编辑模式::值 模式_ = 目标框编辑模式::空闲{};
    std::optional<预览矩形> 临时归一化框_;
    std::optional<Uuid> 选中片段ID_;
    bool 是否选中待绑定目标_ = false;
    bool 编辑前已有目标框_ = false;
    Notifier notifier_;
};

}  // namespace velmora
