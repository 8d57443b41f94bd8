/*
 * Reduces system and media-layer failures to the export's own cases, whose fixed texts become the
 * exception message. A media error is tried as a system error number first, then as a
 * cancellation, and otherwise takes the case its caller supplied.
 */
#include "export/导出错误.h"

#include <cerrno>

#include "platform/log.h"

namespace velmora {

std::string_view 消息(导出错误 错误) {
    switch (错误) {
    case 导出错误::缺少轨迹: return "缺少有效稳定轨迹。";
    case 导出错误::非法码率: return "导出码率设置无效。";
    case 导出错误::不支持帧率: return "当前帧率设置不受支持。";
    case 导出错误::编码尺寸不支持: return "当前导出尺寸不受支持。";
    case 导出错误::读取失败: return "无法读取源视频。";
    case 导出错误::渲染失败: return "视频画面处理失败。";
    case 导出错误::编码失败: return "视频编码失败。";
    case 导出错误::写文件失败: return "无法写入导出文件。";
    case 导出错误::磁盘空间不足: return "磁盘空间不足，无法完成导出。";
    case 导出错误::权限失败: return "没有访问所需文件的权限。";
    case 导出错误::用户取消: return "导出已取消。";
    case 导出错误::范围无效: return "导出时间范围无效。";
    case 导出错误::身份不匹配: return "稳定结果与当前素材不匹配，请重新处理。";
    case 导出错误::稳定缓存无有效样本: return "没有可用于导出的稳定画面。";
    }
    return "";
}

导出异常::导出异常(导出错误 错误) : std::runtime_error(std::string(消息(错误))), 错误_(错误) {}

void 抛出导出错误(导出错误 错误) { throw 导出异常(错误); }

std::optional<导出错误> 导出错误从系统错误号(int 错误号) {
    switch (错误号) {
    case ENOSPC:
    case EDQUOT: return 导出错误::磁盘空间不足;
    case EACCES:
    case EPERM:
    case EROFS: return 导出错误::权限失败;
    default: return std::nullopt;
    }
}

导出错误 导出错误从媒体错误(const MediaError& 错误, 导出错误 其他) {
    // FFmpeg's AVERROR(e) is -e on this platform.
    if (错误.ffmpegCode() < 0) {
        // The sign is flipped back to a system number: -ENOSPC gives 磁盘空间不足, even if the error is
        // also marked cancelled. An unlisted number falls through to the checks below.
        if (auto e = 导出错误从系统错误号(-错误.ffmpegCode())) return *e;
    }
    if (错误.code() == MediaErrorCode::cancelled) return 导出错误::用户取消;
    return 其他;
}

导出异常 媒体错误转导出异常(const MediaError& 错误, 导出错误 其他) {
    const 导出错误 e = 导出错误从媒体错误(错误, 其他);
    // The exception keeps only the case and its fixed text, so the media layer's detail has to be
    // logged here or it is lost.
    logWarning(logCategory("export"), "media layer: %s (%s%s%s)", 错误.message().c_str(),
               std::string(mediaErrorCodeName(错误.code())).c_str(), 错误.ffmpegText().empty() ? "" : ", ",
               错误.ffmpegText().c_str());
    return 导出异常(e);
}

}  // namespace velmora
