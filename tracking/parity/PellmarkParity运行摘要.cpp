/*
 * Takes the summary by value, repairs its fields in place through lists of member pointers and
 * returns it, so an lvalue passed in stays unchanged.
 */
#include "tracking/parity/PellmarkParity运行摘要.h"

#include <cmath>

namespace velmora {

PellmarkParity运行摘要 PellmarkParity运行摘要::归一化(PellmarkParity运行摘要 s) {
    if (s.PTS方向说明.empty()) s.PTS方向说明 = s.方向;
    for (double* v : {&s.核心Tracker耗时, &s.后台任务耗时, &s.首个Sample耗时, &s.首个Chunk耗时, &s.首个Tracker耗时,
                      &s.首个显示包耗时, &s.TrackerStarvation总耗时, &s.最大TrackerStarvation, &s.实际测量FPS})
        if (std::isnan(*v) || *v < 0) *v = 0;
    // NaN fails every comparison, hence its own test; positive infinity passes here and becomes 1
    // below.
    if (std::isnan(s.抽样比) || s.抽样比 < 0) s.抽样比 = 0;
    if (s.抽样比 > 1) s.抽样比 = 1;
    for (int64_t* v : {&s.源帧数, &s.真实测量帧数, &s.插值补帧数, &s.全帧状态帧数, &s.半速状态帧数,
                       &s.恢复全帧状态帧数, &s.冷却状态帧数, &s.采样决策次数, &s.工作帧构建数, &s.预览图像构建数,
                       &s.特征调用数, &s.LK调用数, &s.模型调用数, &s.合成调用数})
        if (*v < 0) *v = 0;
    return s;
}

}  // namespace velmora
