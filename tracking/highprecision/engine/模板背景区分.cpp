#include "tracking/highprecision/engine/模板背景区分.h"

#include "tracking/production/core/PellmarkParity镜头运动.h"

namespace velmora::高精度跟踪核心 {

namespace {

// How many steps of a direction tell the template's target from its
// background (a second of video at 30 fps), and how many votes make a cell
// background: more votes for it than twice those against, and at least so
// many. The look keeps every sample unless a sixteenth of the cells at the
// least are background (a single cell can be a passer-by behind the
// target's edge; a box drawn around a target turned by 10 deg holds five
// or more), and where most of the template would be background the votes
// are not believed (the box is not what they tell apart).
constexpr int64_t 背景区分步数 = 30;
constexpr int 最少背景票数 = 3;
constexpr size_t 最少背景单元数 = 4;
constexpr double 最大背景比例 = 0.6;

}  // namespace

bool 背景区分中(const 流式方向状态& S) { return S.起始帧.has_value() && S.帧序号 < 背景区分步数; }

void 记录模板背景(const 跟踪工作帧& 帧, 流式方向状态& S, const 转动框& 目标, bool 可信) {
    if (!S.起始帧) return;
    if (S.帧序号 >= 背景区分步数) {
        S.起始帧.reset();
        return;
    }
    if (!可信) return;
    const auto shift = PellmarkParity镜头运动::估计平移(*S.起始帧, 帧);
    if (!shift) return;
    const auto votes = 模板验证器::区分目标与背景(帧, *S.起始帧, S.原始模板, 目标, *shift);
    S.目标票.resize(votes.size(), 0);
    S.背景票.resize(votes.size(), 0);
    std::vector<bool> background(votes.size(), false);
    size_t count = 0;
    for (size_t k = 0; k < votes.size(); ++k) {
        S.目标票[k] += votes[k] > 0;
        S.背景票[k] += votes[k] < 0;
        background[k] = S.背景票[k] >= 最少背景票数 && S.背景票[k] > 2 * S.目标票[k];
        count += background[k];
    }
    S.目标样本.clear();
    if (count >= 最少背景单元数 && !(double(count) > 最大背景比例 * double(votes.size())))
        S.目标样本 = 模板验证器::单元外样本(S.原始模板.尺寸, background);
}

}  // namespace velmora::高精度跟踪核心
