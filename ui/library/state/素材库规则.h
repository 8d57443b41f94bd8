#pragma once
// The texts and small decisions of the library column and its cards, as
// plain functions so that they are tested without a window.

#include <optional>
#include <string>

#include "model/素材模型.h"
#include "pipeline/batch/流水线业务状态.h"

namespace velmora::素材库规则 {

// The library column's width in a window (content) of the given width:
// 27 % of it, at least 300 and at most 390 points.
double 列宽(double 窗口宽);

// Whether the second of two parts of a card's row moves to a line of its
// own: when the two side by side (with the spacing between them) are wider
// than the room. So the sub-mode control goes under the mode control, and
// the status element under the status text.
bool 另起一行(double 宽, double 前宽, double 后宽, double 间距);

// "稳定已关闭", "全局稳定", or in target mode what a batch run will do with
// it (批量跟踪资格文本): "目标已设置" only when the run takes it;
// "目标框在范围外" for a drawn box outside every range, "范围未设置目标" when a
// range the run tracks has no box, "目标无效" for a box the run can never use,
// "未设置目标" without a box or range.
std::string 目标状态文本(const 素材模型& m);
// Target mode only: "未选范围", "整段处理", "范围已设置" or "未选范围 · 可整段处理";
// what to do where the run refuses a box: "目标框须在跟踪范围内",
// "请在范围内框选目标".
std::string 范围状态文本(const 素材模型& m);
// The duration as "HH:MM:SS", "--:--:--" when unknown.
std::string 时长文本(const std::optional<double>& 时长);
// The time of a card's picture: half the duration, 0 when that is unknown,
// negative or not a number.
double 缩略图时间(const std::optional<double>& 时长);
// The card's picture: the middle of the clip's time line, in stored times.
double 缩略图时间(const 素材模型& m);

// What the trailing status element of a card shows, first that holds;
// `已完成`: the material is done on its own road (the application state's
// 素材已完成), so a run would not take it again.
enum class 状态元素 { 流水线摘要, 稳定完成, 待重新处理, 状态标签 };
状态元素 卡片状态元素(const 素材模型& m, bool 有流水线摘要, bool 已完成);

// Whether a batch line's run ended because the source file is gone.
bool 源文件缺失(const 每素材流水线摘要& s);
// The title and colour of a card's batch line: the status's own, or
// the unreachable source's own text in red when the run ended because the
// source file is gone or cannot be read; a skipped material's line gives
// the reason its card gave ("目标框在范围外 · 已跳过").
std::string 流水线摘要标题(const 每素材流水线摘要& s);
流水线状态颜色 流水线摘要颜色(const 每素材流水线摘要& s);

// Why a material cannot go on as it is, in the words its card shows in
// place of the target text, first that holds: its file could not be read
// at import; its whole-frame analysis failed (`整画面错误`, given while the
// session's state is a failure); the reason its last batch run failed (a
// missing file excepted: the batch line's title already says so), an
// analysis or tracking failure only while no analysis runs or has a result
// (`整画面进行或完成`), an export failure whatever the analysis holds.
std::optional<std::string> 问题文本(const std::optional<std::string>& 读取错误,
                                   const std::optional<std::string>& 整画面错误, bool 整画面进行或完成,
                                   const std::optional<每素材流水线摘要>& 摘要);

// The progress a batch line shows: tracking or export progress for the two
// running statuses, none for the others.
std::optional<double> 流水线进度(const 每素材流水线摘要& s);
// A progress as a whole percentage ("50%"), halves away from zero; a value
// that is not finite shows as "--%".
std::string 百分比文本(double progress);

// The hint after a drop: none when nothing usable and nothing ignored was
// dropped; "已忽略 M 个非视频文件" when items were ignored; else
// "已导入 N 个视频" with N the materials really added (a file already in the
// library is not counted), or "所选视频已在素材库中" when none was new.
std::optional<std::string> 拖放提示文本(int64_t 已导入, int64_t 已在库中, int64_t 被忽略);
// The removal confirmation's message for the material waiting for it (none
// when it is no longer listed).
std::string 移除确认消息(const std::optional<素材模型>& m);

inline constexpr const char* 流水线运行中不能移除 = "流水线运行中，暂不能移除素材";

}  // namespace velmora::素材库规则
