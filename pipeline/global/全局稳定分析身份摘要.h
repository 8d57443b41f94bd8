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

// Lower-case hex SHA-256 of the compact JSON text with sorted keys; nothing
// when the value holds a number that JSON cannot carry (NaN, infinities) or
// a text that is not valid UTF-8. Identities built from such records fail
// closed instead of all sharing the digest of empty input.
std::optional<std::string> 严格JSON摘要(const Json& value);

// 严格JSON摘要 of the fingerprint; an empty text when it cannot be encoded,
// which no receipt or identity check accepts.
std::string 计算源文件指纹摘要(const WholeFrameSourceFingerprint& fingerprint);

// The eight lines "media=", "source=", "config=", "range=", "size=",
// "frames=", "first=", "last=" joined by "\n", hashed. First and last are
// "sourceSampleIndex:value:timescale:epoch" of the plan's first and last
// frame ("none" without frames); the time's flags are left out. Without a
// fingerprint digest, the snapshot's fingerprint is digested here. Empty
// when the fingerprint digest is empty (see 计算源文件指纹摘要).
std::string 计算RenderPlan身份摘要(const WholeFrameRenderPlan& plan, const 全局稳定分析任务快照& snapshot,
                                     const std::optional<std::string>& fingerprintDigest = std::nullopt);

// The lines that 计算RenderPlan身份摘要 hashes, for diagnostics.
std::string RenderPlan身份文本(const WholeFrameRenderPlan& plan, const 全局稳定分析任务快照& snapshot,
                              const std::optional<std::string>& fingerprintDigest = std::nullopt);

}  // namespace velmora
