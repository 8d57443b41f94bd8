/*
 * Runs one verifying pass over the whole finished file and repacks the reader's statistics as the
 * result.
 */
#include "export/导出成片回读器.h"

#include "export/导出错误.h"

namespace velmora::导出成片回读器 {

导出回读结果 回读(const std::filesystem::path& url, const CancelToken& 取消) {
    导出视频帧读取器 reader(url, std::nullopt, std::nullopt, 取消);
    std::optional<导出像素尺寸> size;
    const auto stats = reader.统计全部帧(size);
    // A pass without frames ends normally but leaves these unset.
    if (!stats.首PTS || !stats.尾PTS || !size) 抛出导出错误(导出错误::读取失败);
    return {stats.源Sample数, *stats.首PTS, *stats.尾PTS, *size, stats.PTS间隔中位数, stats.PTS间隔P95,
            stats.PTS间隔最大值};
}

}  // namespace velmora::导出成片回读器
