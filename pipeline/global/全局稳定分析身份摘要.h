#pragma once
// The two digests of a global result's formal identity. The batch pipeline
// and the analysis session both compute them here, so the same inputs give
// the same identity wherever it is made.

#include <optional>
#include <string>
#include <string_view>

#include "pipeline/global/全局稳定分析任务快照.h"
#include "wholeframe/core/WholeFrameRenderPlan.h"
#include "wholeframe/source/WholeFrameSourceFingerprint.h"

namespace velmora {

// Lower-case hex SHA-256 of the UTF-8 bytes of `text`.
std::string 计算文本SHA256摘要(std::string_view text);

// Lower-case hex SHA-256 of the fingerprint's compact JSON with sorted keys;
// of empty input when the fingerprint cannot be encoded.
std::string 计算源文件指纹摘要(const WholeFrameSourceFingerprint& fingerprint);

// The eight lines "media=", "source=", "config=", "range=", "size=",
// "frames=", "first=", "last=" joined by "\n", hashed. First and last are
// "sourceSampleIndex:value:timescale:epoch" of the plan's first and last
// frame ("none" without frames); the time's flags are left out. Without a
// fingerprint digest, the snapshot's fingerprint is digested here.
std::string 计算RenderPlan身份摘要(const WholeFrameRenderPlan& plan, const 全局稳定分析任务快照& snapshot,
                                     const std::optional<std::string>& fingerprintDigest = std::nullopt);

// The lines that 计算RenderPlan身份摘要 hashes, for diagnostics.
std::string RenderPlan身份文本(const WholeFrameRenderPlan& plan, const 全局稳定分析任务快照& snapshot,
                              const std::optional<std::string>& fingerprintDigest = std::nullopt);

}  // namespace velmora
