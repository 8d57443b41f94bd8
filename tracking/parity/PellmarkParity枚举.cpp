/*
 * Maps the tracker's enumerations to fixed properties: display text, the feature switches of a
 * performance mode, and the point count and fixed model of a motion model. The functions keep no
 * state, and the text they return views string literals, so it stays valid for the whole run. The
 * switch statements have no default, which lets a compiler warn about an unhandled case; the
 * return after each one serves a value outside the named cases.
 */
#include "tracking/parity/PellmarkParity枚举.h"

namespace velmora {

std::string_view 显示名称(PellmarkParity性能实现模式 v) {
    using E = PellmarkParity性能实现模式;
    switch (v) {
        case E::stage44Gold: return "Stage 4.4 Gold（黄金基线）";
        case E::previewOnly: return "仅预览节流";
        case E::uiOnly: return "仅界面节流";
        case E::lazyOnly: return "仅按需模型";
        case E::recoveryCacheOnly: return "仅恢复缓存";
        case E::safeCombined: return "Stage 4.4A.1 Safe Optimized（安全优化）";
        case E::stage44B: return "Stage 4.4B（几何稳定 + 反向流水线）";
        case E::stage44C: return "Stage 4.4C（60帧自适应采样）";
        case E::stage44C2: return "Stage 4.4C.2（Similarity默认与真半速流水线）";
    }
    return "";
}

// A mode is listed in every switch it turns on, so stage44C2 appears in four of these five
// functions and safeCombined in two. A new mode is off everywhere until it is added.
bool 启用预览节流(PellmarkParity性能实现模式 v) {
    using E = PellmarkParity性能实现模式;
    return v == E::previewOnly || v == E::safeCombined || v == E::stage44C2;
}
bool 启用界面节流(PellmarkParity性能实现模式 v) {
    using E = PellmarkParity性能实现模式;
    return v == E::uiOnly || v == E::safeCombined || v == E::stage44C2;
}
// Equality with a single case, so the combined modes leave the recovery cache off.
bool 启用恢复缓存(PellmarkParity性能实现模式 v) { return v == PellmarkParity性能实现模式::recoveryCacheOnly; }
// The set is that of the reverse pipeline below without stage44Gold.
bool 启用几何稳定(PellmarkParity性能实现模式 v) {
    using E = PellmarkParity性能实现模式;
    return v == E::stage44B || v == E::stage44C || v == E::stage44C2;
}
bool 启用反向流水线(PellmarkParity性能实现模式 v) {
    using E = PellmarkParity性能实现模式;
    return v == E::stage44Gold || v == E::stage44B || v == E::stage44C || v == E::stage44C2;
}

std::string_view 显示名称(PellmarkParity采样模式 v) {
    switch (v) {
        case PellmarkParity采样模式::关闭: return "关闭（60fps全帧）";
        case PellmarkParity采样模式::自适应: return "自适应（约30fps测量）";
        case PellmarkParity采样模式::固定一半: return "固定1/2（仅诊断）";
    }
    return "";
}

std::string_view 显示名称(PellmarkParity自适应采样状态 v) {
    using E = PellmarkParity自适应采样状态;
    switch (v) {
        case E::fullRate: return "全帧";
        case E::candidateForHalfRate: return "候选半速";
        case E::halfRate: return "约30fps测量";
        case E::cooldownFullRate: return "恢复全帧";
    }
    return "";
}

// Some labels equal the case name and others do not (启动 reads 启动保护), so this text cannot stand in
// for the raw text.
std::string_view 显示名称(PellmarkParity自适应全帧原因 v) {
    using E = PellmarkParity自适应全帧原因;
    switch (v) {
        case E::未启用: return "未启用";
        case E::启动: return "启动保护";
        case E::等待健康: return "等待连续健康";
        case E::恢复全帧: return "风险后恢复全帧";
        case E::恢复后保护: return "Recovery后保护";
        case E::风险全帧: return "跟踪风险";
        case E::固定半速: return "固定1/2诊断";
        case E::半速健康: return "健康半速";
        case E::其他: return "其他";
    }
    return "";
}

std::string_view 显示名称(PellmarkParity尺度门模式 v) {
    switch (v) {
        case PellmarkParity尺度门模式::关闭: return "关闭（仅诊断）";
        case PellmarkParity尺度门模式::C2原始: return "C.2 原始尺度门";
        case PellmarkParity尺度门模式::D趋势: return "4.4D 趋势尺度门";
    }
    return "";
}

std::string_view 标题(PellmarkParity历史复验预设 v) {
    using E = PellmarkParity历史复验预设;
    switch (v) {
        case E::stage44GoldFull: return "Stage 4.4 Gold · 全帧";
        case E::stage44DFull: return "Stage 4.4D · 全帧";
        case E::currentFormalFull: return "当前正式 Tracker · 全帧";
        case E::currentFormalAdaptive: return "Stage 4.4C.2 · 自适应对照（非正式）";
    }
    return "";
}

// Text only: nothing here applies the settings it describes, so a change to a preset has to be
// carried over by hand.
std::string_view 说明(PellmarkParity历史复验预设 v) {
    using E = PellmarkParity历史复验预设;
    switch (v) {
        case E::stage44GoldFull: return "Gold 低自由度优先基线；自动模型；关闭采样与尺度门";
        case E::stage44DFull: return "4.4D 趋势尺度门；Similarity；关闭采样";
        case E::currentFormalFull: return "复用正式默认配置；仅将采样强制为全帧";
        case E::currentFormalAdaptive: return "仅供开发测试台对照；不代表正式产品默认";
    }
    return "";
}

// Differs from the text of a fitted model in two points: auto_ has a label, and similarity is
// marked as recommended.
std::string_view 显示名称(PellmarkParity运行模型 v) {
    using E = PellmarkParity运行模型;
    switch (v) {
        case E::auto_: return "自动（高级）";
        case E::translation: return "仅平移";
        case E::similarity: return "相似变换（推荐）";
        case E::affine: return "仿射变换";
        case E::homography: return "透视变换";
    }
    return "";
}

std::string_view 显示名称(PellmarkParity模型 v) {
    switch (v) {
        case PellmarkParity模型::translation: return "仅平移";
        case PellmarkParity模型::similarity: return "相似变换";
        case PellmarkParity模型::affine: return "仿射变换";
        case PellmarkParity模型::homography: return "透视变换";
    }
    return "";
}

// A point pair gives two equations, so the four unknowns of a similarity need 2 pairs, the six of
// an affine map 3 and the eight of a homography 4. One pair would fix a translation, yet 2 are
// required.
int 最少对应点数(PellmarkParity模型 v) {
    switch (v) {
        case PellmarkParity模型::translation: return 2;
        case PellmarkParity模型::similarity: return 2;
        case PellmarkParity模型::affine: return 3;
        case PellmarkParity模型::homography: return 4;
    }
    // An unnamed value gets the count of a homography, the strictest one above.
    return 4;
}

// Empty means that no single model is fixed, as for auto_, so a caller has to test the result
// before using it.
std::optional<PellmarkParity模型> 固定模型(PellmarkParity运行模型 v) {
    switch (v) {
        case PellmarkParity运行模型::auto_: return std::nullopt;
        case PellmarkParity运行模型::translation: return PellmarkParity模型::translation;
        case PellmarkParity运行模型::similarity: return PellmarkParity模型::similarity;
        case PellmarkParity运行模型::affine: return PellmarkParity模型::affine;
        case PellmarkParity运行模型::homography: return PellmarkParity模型::homography;
    }
    return std::nullopt;
}

std::string_view 显示名称(PellmarkParity结果状态 v) {
    switch (v) {
        case PellmarkParity结果状态::valid: return "有效";
        case PellmarkParity结果状态::lowConfidence: return "低置信度";
        // The held case of the recovery state has the same label, so the text alone does not tell
        // the two enumerations apart.
        case PellmarkParity结果状态::held: return "保持可靠框";
        case PellmarkParity结果状态::lost: return "丢失";
    }
    return "";
}

// There is no switch here: any value other than measured reads as interpolated, and a third case
// would do so without a compiler warning.
std::string_view 显示名称(PellmarkParity样本类型 v) {
    return v == PellmarkParity样本类型::measured ? "真实测量" : "插值补帧";
}

std::string_view 显示名称(PellmarkParityRecovery状态 v) {
    using E = PellmarkParityRecovery状态;
    switch (v) {
        case E::tracking: return "正常跟踪";
        case E::degraded: return "证据下降";
        case E::held: return "保持可靠框";
        case E::recoveringLocal: return "局部恢复中";
        case E::recoveringExpanded: return "扩大范围恢复中";
        case E::recovered: return "已重新捕获";
        case E::lost: return "跟踪丢失";
    }
    return "";
}

std::string_view 显示名称(PellmarkParity尺度门结果 v) {
    switch (v) {
        case PellmarkParity尺度门结果::off: return "关闭";
        case PellmarkParity尺度门结果::accepted: return "接受尺度";
        case PellmarkParity尺度门结果::held: return "保持尺度";
    }
    return "";
}

std::string_view 显示名称(PellmarkParityROI跟随状态 v) {
    using E = PellmarkParityROI跟随状态;
    switch (v) {
        case E::stable: return "工作区稳定";
        case E::fixed: return "固定工作区（未跟随）";
        case E::preparing: return "工作区准备跟随";
        case E::followed: return "工作区跟随";
        case E::sourceBoundaryLimited: return "工作区源边界受限";
        case E::sourceExited: return "目标可能离开完整画面";
        case E::evidenceInsufficient: return "跟踪证据不足";
    }
    return "";
}

}  // namespace velmora
