#pragma once
// The frozen analysis job of one global (whole-frame) material in one run:
// what the analysis session is asked to analyse, and what a later export
// checks the session's plan against.

#include <filesystem>
#include <optional>
#include <string>

#include "model/日期.h"
#include "pipeline/global/全局稳定分析范围身份.h"
#include "pipeline/global/稳定算法类型.h"
#include "platform/core/json.h"
#include "platform/core/uuid.h"
#include "wholeframe/source/WholeFrameSourceFingerprint.h"

namespace velmora {

struct 全局稳定分析任务快照 {
    Uuid 运行ID;
    Uuid 任务ID;
    Uuid 素材ID;
    // Absolute, without dot components; symbolic links are kept as given.
    std::filesystem::path 源URL;
    WholeFrameSourceFingerprint 源文件指纹;
    全局稳定分析范围身份 范围身份 = 全局稳定分析范围身份::全片(Uuid());
    稳定算法类型 稳定算法 = 稳定算法类型::全局稳定;
    std::string 分析配置版本;
    日期 创建时间;

    // The snapshot, or nothing unless: the algorithm is global, the URL names
    // a file whose real path (links resolved) is the fingerprinted file, and
    // the configuration version is not empty. Reads the file system to
    // resolve the path.
    static std::optional<全局稳定分析任务快照> 创建(Uuid 运行ID, Uuid 任务ID, Uuid 素材ID,
                                                    const std::filesystem::path& 源URL,
                                                    WholeFrameSourceFingerprint 源文件指纹,
                                                    全局稳定分析范围身份 范围身份, 稳定算法类型 稳定算法,
                                                    std::string 分析配置版本, 日期 创建时间);

    Uuid 范围修订ID() const { return 范围身份.修订ID(); }

    friend bool operator==(const 全局稳定分析任务快照&, const 全局稳定分析任务快照&) = default;
};

// Keys are the field names; the URL as a file URL text.
template <>
struct JsonCodec<全局稳定分析任务快照> {
    static Json encode(const 全局稳定分析任务快照& s);
    static 全局稳定分析任务快照 decode(const Json& j);
};

// The standardized form of a file path: absolute, dot components removed,
// symbolic links untouched.
std::filesystem::path 标准化文件路径(const std::filesystem::path& path);

}  // namespace velmora
