#pragma once
// One imported source video with everything the user has set for its
// stabilization. A plain value: changed on a copy that the material store
// writes back (stamping 更新时间); requests and jobs carry copies.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "model/日期.h"
#include "model/目标初始化模型.h"
#include "model/正式导出目标.h"
#include "model/稳定模式.h"
#include "model/素材时间线.h"
#include "model/跟踪片段模型.h"
#include "platform/core/json.h"
#include "platform/core/uuid.h"
// The framing, preview choice and settings snapshot that a material holds are
// defined with target stabilization (pure C++, no model dependency).
#include "stabilization/values/目标稳定构图偏移.h"
#include "stabilization/values/目标稳定预览模式.h"
#include "stabilization/values/稳定配置快照.h"

namespace velmora {

struct 素材模型 {
    Uuid id = Uuid::generate();
    std::filesystem::path 文件URL;
    std::string 文件名;
    std::string 显示名称;
    // The clip's time line as the media description states it: its length
    // (from the first picture to the end of the last) and the stored time
    // of its first picture (absent counts as 0). See 素材时间线.
    std::optional<double> 时长;
    std::optional<double> 起始时间;
    std::optional<int64_t> 宽度;
    std::optional<int64_t> 高度;
    std::optional<double> 帧率;
    std::optional<std::string> 编码格式;
    std::optional<int64_t> 平均码率;
    std::optional<int64_t> 文件大小;
    velmora::缩略图状态 缩略图状态 = velmora::缩略图状态::notRequested;
    velmora::稳定模式 稳定模式 = 稳定模式默认值;
    velmora::目标稳定子模式 目标稳定子模式 = 目标稳定子模式默认值;
    任务状态 当前任务状态 = 任务状态::notConfigured;
    日期 创建时间;
    日期 更新时间;
    // In the order in which they were added.
    std::vector<跟踪片段模型> 跟踪片段数组;
    // A drawn box not yet bound to a segment.
    std::optional<目标初始化模型> 待绑定目标初始化;
    std::optional<单段正式导出目标> 正式单段导出目标;
    std::optional<多段正式导出目标> 正式多段导出目标;
    目标稳定构图偏移 稳定构图偏移 = 目标稳定构图偏移::默认;
    std::optional<目标稳定预览模式> 预览显示偏好;
    std::optional<目标稳定预览模式> 整画面预览显示偏好;
    std::optional<稳定配置快照> 稳定预览配置;

    // A new material for a file: a fresh id, creation and change stamps of
    // now, target mode, single-segment sub-mode and no segments. A missing
    // 文件名 is the file's last path component; a missing 显示名称 is that
    // component without its extension (derived independently of 文件名).
    explicit 素材模型(std::filesystem::path 文件URL, std::optional<std::string> 文件名 = std::nullopt,
                      std::optional<std::string> 显示名称 = std::nullopt);

    // The time line of 时长 and 起始时间; none without a usable length.
    std::optional<素材时间线> 时间线() const { return 素材时间线::由(起始时间, 时长); }

    bool 是否目标稳定() const { return 稳定模式 == velmora::稳定模式::target; }
    // Whether removing the material loses settings of its own: segments, a
    // pending box, a task state, or a non-default mode or sub-mode. Framing,
    // preview choices and bindings do not count.
    bool 含稳定设置() const;
    // Target mode with at least one segment, every one ready to be tracked.
    bool 所有片段目标有效() const;
    // Back to the stabilization defaults; false (and nothing changed, not even
    // 更新时间) when the material already is at them.
    bool 重置稳定设置();
    // Appends without sorting or checking overlaps, and stamps 更新时间.
    void 添加跟踪片段(跟踪片段模型 片段);

    // Formal export resolution: pure, never fails, absent when anything does
    // not fit the material as it currently is.
    std::optional<单段正式导出解析结果> 解析单段正式导出目标() const;
    bool 单段正式导出可用() const { return 解析单段正式导出目标().has_value(); }
    std::optional<多段正式导出解析结果> 生成多段正式导出解析结果() const;
    std::optional<多段正式导出解析结果> 解析多段正式导出目标() const;
    bool 多段正式导出可用() const { return 解析多段正式导出目标().has_value(); }
    bool 正式导出可用() const;

    friend bool operator==(const 素材模型&, const 素材模型&) = default;

private:
    素材模型() = default;
    friend struct JsonCodec<素材模型>;
};

// The seven media facts of a material as one record, all optional.
struct 媒体信息 {
    std::optional<double> 时长;
    std::optional<int64_t> 宽度;
    std::optional<int64_t> 高度;
    std::optional<double> 帧率;
    std::optional<std::string> 编码格式;
    std::optional<int64_t> 平均码率;
    std::optional<int64_t> 文件大小;

    friend bool operator==(const 媒体信息&, const 媒体信息&) = default;
    template <class S, class F>
    static void eachField(S& r, F&& f) {
        f("时长", r.时长);
        f("宽度", r.宽度);
        f("高度", r.高度);
        f("帧率", r.帧率);
        f("编码格式", r.编码格式);
        f("平均码率", r.平均码率);
        f("文件大小", r.文件大小);
    }
};

// Reading requires the twelve non-optional keys and takes every value as
// written: no defaults, no derived names, no checks.
template <>
struct JsonCodec<素材模型> {
    static Json encode(const 素材模型& m);
    static 素材模型 decode(const Json& j);
};

VELMORA_RECORD_CODEC(媒体信息);

}  // namespace velmora
