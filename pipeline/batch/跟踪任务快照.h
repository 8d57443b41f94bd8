#pragma once
// A target-stabilization material frozen into one tracking job: its source,
// sub-mode and the segments to track, each with its box and the time the box
// was drawn at. The tracking queue and the application state work only from
// this copy, so editing the material while its job waits changes nothing.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/日期.h"
#include "model/归一化跟踪框.h"
#include "model/稳定模式.h"
#include "model/素材模型.h"
#include "model/跟踪片段模型.h"
#include "platform/core/uuid.h"

namespace velmora {

struct 跟踪片段任务快照 {
    Uuid 片段ID;
    double 开始时间 = 0;
    double 结束时间 = 0;
    // Never before 开始时间 nor after 结束时间.
    double 初始化时间 = 0;
    归一化跟踪框 目标框;

    // Nothing unless the segment has a box and an initialization time inside
    // its range (both ends included) and the range is valid (0 <= start <= end).
    static std::optional<跟踪片段任务快照> 从片段创建(const 跟踪片段模型& 片段);

    friend bool operator==(const 跟踪片段任务快照&, const 跟踪片段任务快照&) = default;
};

struct 跟踪任务快照 {
    Uuid JobID;
    // Absent for a material tracked from the main window, outside any run.
    std::optional<Uuid> 运行ID;
    Uuid 素材ID;
    std::filesystem::path 源URL;
    velmora::目标稳定子模式 目标稳定子模式 = 目标稳定子模式::singleSegment;
    // Sorted by start time, equal starts by the upper-case id text.
    std::vector<跟踪片段任务快照> 片段数组;
    std::string 跟踪配置版本;
    std::string 稳定配置版本;
    日期 创建时间;

    // The job of a target material for the given segments (already chosen by
    // the caller): nothing unless the material is in target mode, at least
    // one segment is given, every one of them can be frozen, and a
    // single-segment material gives exactly one.
    static std::optional<跟踪任务快照> 从素材创建(const 素材模型& 素材, const std::vector<跟踪片段模型>& 片段,
                                                  std::optional<Uuid> 运行ID, Uuid JobID);

    // The segments a batch run tracks for the material: all of them by start
    // time, or in single-segment mode the active one (the only one when
    // there is just one, selected or not).
    static std::vector<跟踪片段模型> 批量片段(const 素材模型& 素材);

    std::vector<Uuid> 片段ID数组() const;

    friend bool operator==(const 跟踪任务快照&, const 跟踪任务快照&) = default;
};

// Whether a batch run takes a material for tracking, and if not, why. The
// run, its count on the start button and the material's card all ask this,
// so the card never promises what the run refuses.
enum class 批量跟踪资格 {
    非目标模式,      // not target stabilization: tracking does not apply
    已完成,          // its formal result is available; nothing to track
    可跟踪,          // a job can be frozen from its segments
    可整段处理,      // only a drawn box: the run offers the whole clip as one range
    目标框在范围外,  // a drawn box outside every range, and no range with a box
    范围缺少目标,    // ranges, some box, yet a range the run would track has none
    未设置目标,      // no usable box anywhere
};
批量跟踪资格 判定批量跟踪资格(const 素材模型& 素材);

// Whether a target material is done: its tracking completed and its formal
// export target resolves. A run takes it again otherwise; the run, each of
// its queues, its count on the start button and the card all ask this.
bool 目标跟踪已完成(const 素材模型& 素材);

// What 判定批量跟踪资格 says of a target material, in the words of its card
// and of the line of a run that skips it: "目标已设置" where a run takes it
// (or has), "目标框在范围外", "范围未设置目标", "目标无效" for a box no run
// can use, "未设置目标".
std::string_view 批量跟踪资格文本(const 素材模型& 素材);
// Whether `文本` is one of those words.
bool 是批量跟踪资格文本(std::string_view 文本);

}  // namespace velmora
