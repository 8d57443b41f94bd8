/*
 * Builds the frozen job from checked inputs and converts it to and from JSON. Creation compares
 * the resolved source path with the fingerprint but stores the unresolved, standardized one, so a
 * link stays a link in the snapshot. The same path form lets other code compare paths as text.
 */
#include "pipeline/global/全局稳定分析任务快照.h"

#include <system_error>

#include "platform/file_stamp.h"

namespace velmora {

std::filesystem::path 标准化文件路径(const std::filesystem::path& path) {
    std::error_code ec;
    auto absolute = std::filesystem::absolute(path, ec);
    // If no absolute path can be formed, the path is normalized as given and may stay relative.
    if (ec) absolute = path;
    // Works on the text alone: /a/./b/../c.mov becomes /a/c.mov without reading the disk.
    return absolute.lexically_normal();
}

std::optional<全局稳定分析任务快照> 全局稳定分析任务快照::创建(Uuid 运行ID, Uuid 任务ID, Uuid 素材ID,
                                                                const std::filesystem::path& 源URL,
                                                                WholeFrameSourceFingerprint 源文件指纹,
                                                                全局稳定分析范围身份 范围身份, 稳定算法类型 稳定算法,
                                                                std::string 分析配置版本, 日期 创建时间) {
    if (稳定算法 != 稳定算法类型::全局稳定) return std::nullopt;
    if (源URL.empty()) return std::nullopt;
    try {
        // Must run before the fingerprint is moved into the snapshot below. A path that cannot be
        // resolved and throws std::system_error counts as a mismatch, so the caller gets nothing
        // instead of an exception.
        if (canonicalFileUrl(源URL) != 源文件指纹.file.canonicalURL) return std::nullopt;
    } catch (const std::system_error&) {
        return std::nullopt;
    }
    if (分析配置版本.empty()) return std::nullopt;
    return 全局稳定分析任务快照{运行ID,
                                任务ID,
                                素材ID,
                                标准化文件路径(源URL),
                                std::move(源文件指纹),
                                std::move(范围身份),
                                稳定算法,
                                std::move(分析配置版本),
                                创建时间};
}

Json JsonCodec<全局稳定分析任务快照>::encode(const 全局稳定分析任务快照& s) {
    Json j = Json::object();
    putField(j, "运行ID", s.运行ID);
    putField(j, "任务ID", s.任务ID);
    putField(j, "素材ID", s.素材ID);
    // Written as file URL text, not as a plain path; decode needs pathForFileUrl to turn it back.
    j["源URL"] = fileUrlForPath(s.源URL);
    putField(j, "源文件指纹", s.源文件指纹);
    putField(j, "范围身份", s.范围身份);
    putField(j, "稳定算法", s.稳定算法);
    putField(j, "分析配置版本", s.分析配置版本);
    putField(j, "创建时间", s.创建时间);
    return j;
}

全局稳定分析任务快照 JsonCodec<全局稳定分析任务快照>::decode(const Json& j) {
    全局稳定分析任务快照 s;
    s.运行ID = getField<Uuid>(j, "运行ID");
    s.任务ID = getField<Uuid>(j, "任务ID");
    s.素材ID = getField<Uuid>(j, "素材ID");
    const auto url = getField<std::string>(j, "源URL");
    auto path = pathForFileUrl(url);
    // Text that is no file URL fails the whole decode, so no snapshot with an empty source comes
    // out of it.
    if (!path) throw JsonDecodeError("源URL: not a file URL");
    s.源URL = std::move(*path);
    s.源文件指纹 = getField<WholeFrameSourceFingerprint>(j, "源文件指纹");
    s.范围身份 = getField<全局稳定分析范围身份>(j, "范围身份");
    s.稳定算法 = getField<稳定算法类型>(j, "稳定算法");
    s.分析配置版本 = getField<std::string>(j, "分析配置版本");
    s.创建时间 = getField<日期>(j, "创建时间");
    return s;
}

}  // namespace velmora
