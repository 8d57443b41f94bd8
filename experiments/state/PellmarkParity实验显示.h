#pragma once
// The parity bench's display texts, computed from the bench state alone: the 57 metric cells of
// the frame on screen, the presentation-time line, the run summary lines, the progress status, the
// start reason, the implementation short names, the segment option and the sampling note.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "experiments/state/PellmarkParity实验状态.h"

namespace velmora::PellmarkParity实验显示 {

struct 指标单元 {
    std::string 标签;
    std::string 值;
    friend bool operator==(const 指标单元&, const 指标单元&) = default;
};

// The cells of the displayed packet's result; empty without a packet holding one.
std::vector<指标单元> 指标网格(const PellmarkParity实验状态& s);
// The hover help of a metric label ("" for most).
std::string 指标说明(const std::string& 标签);
// "显示 PTS：视频 …；最大差 … 秒 · 一致"; nothing without the record.
std::optional<std::string> PTS行(const PellmarkParity实验状态& s);
// Seven or eight lines; empty without a summary.
std::vector<std::string> 摘要行(const PellmarkParity实验状态& s);
// "B 7、A 5、C 5": the three largest counts, ties by text.
std::string 全帧原因排行(const std::map<std::string, int64_t>& 计数);

enum class 状态色 { 次要, 绿, 橙, 黄, 红 };
// The status word of the progress row and its colour.
std::pair<std::string, 状态色> 进度状态(const PellmarkParity实验状态& s);
// Whole percent, halves away from zero; "—" when not finite.
std::string 百分比(double 进度);
// "正在运行", "未选择素材", "未设置目标框或初始化时间", or nothing.
std::optional<std::string> 开始不可用原因(bool 运行中, bool 有素材, bool 有片段);
// "状态：跟踪中", "状态：完成", "状态：已停止", "状态：待开始".
std::string 运行状态文本(const PellmarkParity实验状态& s);
std::string 短名称(PellmarkParity性能实现模式 m);
// "3F2A9C · 2.50秒".
std::string 片段选项(const 跟踪片段模型& 片段);
// True when the rate is known, finite, positive and outside [50, 70].
bool 固定帧率(std::optional<double> 帧率);
std::string 采样说明(std::optional<double> 帧率);

}  // namespace velmora::PellmarkParity实验显示
