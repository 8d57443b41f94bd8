#pragma once
// The record of one finished tracking run of one segment. Its frame results
// are always sorted by time with at most one per instant, and its summaries
// are always derived from them: both hold after construction and decoding,
// which is why the fields are read through accessors.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/跟踪帧结果.h"
#include "platform/core/json.h"
#include "platform/core/uuid.h"

namespace velmora {

// Two tracking times within this many seconds denote the same instant.
inline constexpr double 跟踪时间容差 = 1e-6;

class 跟踪结果 {
public:
    // Normalizes the frame results (sorted by time, then frame number; one per
    // instant) and derives the summaries. Never fails; a negative or NaN
    // processing time becomes 0.
    跟踪结果(Uuid 片段ID, Uuid 素材ID, std::vector<跟踪帧结果> 帧结果数组, std::string 引擎标识,
             std::string 引擎版本, bool 是否完整, double 初始化时间, double 开始跟踪时间, double 结束跟踪时间,
             double 处理耗时);

    const Uuid& 片段ID() const { return 片段ID_; }
    const Uuid& 素材ID() const { return 素材ID_; }
    double 初始化时间() const { return 初始化时间_; }
    double 开始跟踪时间() const { return 开始跟踪时间_; }
    double 结束跟踪时间() const { return 结束跟踪时间_; }
    const std::vector<跟踪帧结果>& 帧结果数组() const { return 帧结果数组_; }
    std::optional<double> 平均置信度() const { return 平均置信度_; }
    std::optional<double> 最低置信度() const { return 最低置信度_; }
    int64_t 丢失帧数() const { return 丢失帧数_; }
    double 处理耗时() const { return 处理耗时_; }
    const std::string& 引擎标识() const { return 引擎标识_; }
    const std::string& 引擎版本() const { return 引擎版本_; }
    bool 是否完整() const { return 是否完整_; }
    std::optional<double> 平均跟踪质量() const { return 平均跟踪质量_; }
    std::optional<double> 最低跟踪质量() const { return 最低跟踪质量_; }

    friend bool operator==(const 跟踪结果&, const 跟踪结果&) = default;

    // The normalization on its own: sort, then keep one result per instant.
    // At one instant a result exactly at the initialization time wins, then
    // one with a box, then one that is not confirmed lost over one that is;
    // otherwise the earlier one stays.
    static std::vector<跟踪帧结果> 规范化帧结果(std::vector<跟踪帧结果> 帧结果, double 初始化时间);

private:
    Uuid 片段ID_;
    Uuid 素材ID_;
    double 初始化时间_;
    double 开始跟踪时间_;
    double 结束跟踪时间_;
    std::vector<跟踪帧结果> 帧结果数组_;
    std::optional<double> 平均置信度_;
    std::optional<double> 最低置信度_;
    int64_t 丢失帧数_ = 0;
    double 处理耗时_;
    std::string 引擎标识_;
    std::string 引擎版本_;
    bool 是否完整_;
    std::optional<double> 平均跟踪质量_;
    std::optional<double> 最低跟踪质量_;
};

// Engine identities written into results.
inline constexpr const char* 正式跟踪引擎标识 = "pellmarkParityProduction";
inline constexpr const char* 正式跟踪引擎版本 = "4.4.0-gold";
inline constexpr const char* 高精度跟踪引擎标识 = "appleHighPrecisionV1";
inline constexpr const char* Vision跟踪引擎标识 = "appleVisionV1";

// Decoding re-derives the summaries (stored ones are ignored) and treats a
// missing 是否完整 as complete.
template <>
struct JsonCodec<跟踪结果> {
    static Json encode(const 跟踪结果& r);
    static 跟踪结果 decode(const Json& j);
};

}  // namespace velmora
