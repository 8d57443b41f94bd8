/*
 * Answers a target job's matrix requests from a trajectory service built once for the job. The
 * factory refuses a job without samples before any frame is asked for; each request then applies
 * the framing offset to the matrix the service returns for that time.
 */
#include "export/导出帧变换提供器.h"

#include "export/导出任务.h"
#include "export/导出错误.h"
#include "stabilization/core/目标稳定构图计算器.h"

namespace velmora {

目标稳定导出变换提供器::目标稳定导出变换提供器(正式稳定轨迹查询服务 服务, 目标稳定构图偏移 构图偏移)
    : 服务_(std::move(服务)), 构图偏移_(构图偏移) {}

std::unique_ptr<目标稳定导出变换提供器> 目标稳定导出变换提供器::从任务创建(const 导出任务& 任务, double 内容宽,
                                                                              double 内容高) {
    // The job's switches and preset; an unknown preset text gives the preview default.
    const 稳定配置快照& s = 任务.稳定配置();
    正式稳定轨迹查询服务 服务(任务.素材ID(), 任务.轨迹版本(), 任务.跟踪结果数组(), {内容宽, 内容高}, s.分量开关(), s.防抖模式(),
                             目标稳定锚点::默认);
    bool 有样本 = false;
    // A missing cache counts as having no samples and ends in the same error.
    if (服务.缓存())
        for (const auto& piece : 服务.缓存()->片段数组()) 有样本 = 有样本 || !piece.样本数组.empty();
    if (!有样本) 抛出导出错误(导出错误::稳定缓存无有效样本);
    return std::make_unique<目标稳定导出变换提供器>(std::move(服务), 任务.构图偏移());
}

目标稳定仿射变换 目标稳定导出变换提供器::变换(const MediaTime& PTS) const {
    const auto& size = 服务_.内容尺寸();
    return 目标稳定构图计算器::应用构图偏移(服务_.查询(PTS.seconds()).最终矩阵, 构图偏移_, size.宽, size.高);
}

}  // namespace velmora
