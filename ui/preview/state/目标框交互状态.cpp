/*
 * Selection, pending flag, temporary box and mode are changed through four private setters, and
 * each setter notifies right after its assignment. An operation that calls several of them
 * therefore shows observers mixed states, such as a new selection beside the old mode. 编辑前已有目标框_
 * is not published; 结束编辑 reads it to decide whether there is a box to fall back to.
 */
#include "ui/preview/state/目标框交互状态.h"

namespace velmora {

std::string_view 原始值(目标框角点 角点) {
    switch (角点) {
        case 目标框角点::左上: return "左上";
        case 目标框角点::右上: return "右上";
        case 目标框角点::左下: return "左下";
        case 目标框角点::右下: return "右下";
    }
    return "左上";
}

// Compares against 原始值 itself, so the two directions cannot drift apart; unknown text gives
// nullopt.
std::optional<目标框角点> 目标框角点从原始值(std::string_view 文本) {
    for (目标框角点 c : {目标框角点::左上, 目标框角点::右上, 目标框角点::左下, 目标框角点::右下})
        if (原始值(c) == 文本) return c;
    return std::nullopt;
}

void 目标框交互状态::设模式(目标框编辑模式::值 v) {
    模式_ = std::move(v);
    notifier_.notify(模式字段);
}
void 目标框交互状态::设临时框(std::optional<预览矩形> r) {
    临时归一化框_ = r;
    notifier_.notify(临时归一化框字段);
}
void 目标框交互状态::设选中(std::optional<Uuid> id) {
    选中片段ID_ = id;
    notifier_.notify(选中片段ID字段);
}
void 目标框交互状态::设待绑定(bool v) {
    是否选中待绑定目标_ = v;
    notifier_.notify(是否选中待绑定目标字段);
}

// No id together with had means the drawing replaces the pending target, which then counts as
// selected.
void 目标框交互状态::开始绘制(const std::optional<Uuid>& id, bool had) {
    设选中(id);
    设待绑定(!id && had);
    设临时框(std::nullopt);
    编辑前已有目标框_ = had;
    设模式(目标框编辑模式::绘制{id});
}

void 目标框交互状态::更新临时框(const 预览矩形& r) { 设临时框(r); }

void 目标框交互状态::开始移动(const 目标框目标引用& t, const 预览矩形& r) {
    设选中(t.片段ID);
    设待绑定(!t.片段ID);
    设临时框(r);
    编辑前已有目标框_ = true;
    设模式(目标框编辑模式::移动{t});
}

void 目标框交互状态::开始调整(const 目标框目标引用& t, 目标框角点 c, const 预览矩形& r) {
    设选中(t.片段ID);
    设待绑定(!t.片段ID);
    设临时框(r);
    编辑前已有目标框_ = true;
    设模式(目标框编辑模式::调整{t, c});
}

void 目标框交互状态::选中目标框(const Uuid& id) {
    设选中(id);
    设待绑定(false);
    设临时框(std::nullopt);
    编辑前已有目标框_ = true;
    设模式(目标框编辑模式::已选中{id});
}

void 目标框交互状态::选中待绑定目标() {
    设选中(std::nullopt);
    设待绑定(true);
    设临时框(std::nullopt);
    编辑前已有目标框_ = true;
    设模式(目标框编辑模式::待绑定已选中{});
}

void 目标框交互状态::选中目标(const 目标框目标引用& t) {
    if (!t.片段ID) {
        设选中(std::nullopt);
        设待绑定(true);
        设模式(目标框编辑模式::待绑定已选中{});
    } else {
        设选中(t.片段ID);
        设待绑定(false);
        设模式(目标框编辑模式::已选中{*t.片段ID});
    }
    设临时框(std::nullopt);
    编辑前已有目标框_ = true;
}

// Falls back to the selected segment, then to the pending target. A drawing given up on a segment
// that had no box ends in 空闲 with the selection dropped.
void 目标框交互状态::结束编辑() {
    设临时框(std::nullopt);
    if (选中片段ID_ && 编辑前已有目标框_) {
        设模式(目标框编辑模式::已选中{*选中片段ID_});
    } else if (是否选中待绑定目标_ && 编辑前已有目标框_) {
        设模式(目标框编辑模式::待绑定已选中{});
    } else {
        取消选择();
    }
}

void 目标框交互状态::取消选择() {
    设选中(std::nullopt);
    设待绑定(false);
    设临时框(std::nullopt);
    编辑前已有目标框_ = false;
    设模式(目标框编辑模式::空闲{});
}

}  // namespace velmora
