/*
 * Hashes a render plan and its snapshot into one identity digest. The source fingerprint is hashed
 * first, through canonical JSON, and that digest becomes one line of the text hashed for the plan.
 * An encoding failure travels as nullopt, then an empty string, then an empty plan digest.
 */
#include "pipeline/global/全局稳定分析身份摘要.h"

#include <charconv>
#include <cmath>
#include <cstdint>

#include "platform/digest.h"

namespace velmora {
namespace {

template <class Int>
std::string decimal(Int v) {
    // A 64-bit value needs at most 20 characters, sign included, so the buffer cannot run out.
    char buf[32];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, res.ptr);
}

std::string frameLine(const WholeFrameCropFramePlan& frame) {
    return decimal(frame.sourceSampleIndex) + ":" + decimal(frame.pts.value()) + ":" + decimal(frame.pts.timescale()) +
           ":" + decimal(frame.pts.epoch());
}

// Recurses through containers; integers, strings, booleans, null and empty containers pass.
bool allFinite(const Json& j) {
    if (j.is_number_float()) return std::isfinite(j.get<double>());
    if (j.is_object() || j.is_array()) {
        for (const auto& item : j)
            if (!allFinite(item)) return false;
    }
    return true;
}

}  // namespace

std::optional<std::string> 严格JSON摘要(const Json& value) {
    if (!allFinite(value)) return std::nullopt;
    try {
        return sha256Hex(canonicalJsonText(value));
    } catch (const std::exception&) {
        // A text that is not valid UTF-8 cannot be written as JSON.
        return std::nullopt;
    }
}

std::string 计算文本SHA256摘要(std::string_view text) { return sha256Hex(text); }

std::string 计算源文件指纹摘要(const WholeFrameSourceFingerprint& fingerprint) {
    return 严格JSON摘要(toJson(fingerprint)).value_or(std::string());
}

std::string RenderPlan身份文本(const WholeFrameRenderPlan& plan, const 全局稳定分析任务快照& snapshot,
                              const std::optional<std::string>& fingerprintDigest) {
    // A supplied digest is used even when empty; only nullopt falls back to the snapshot.
    const std::string source = fingerprintDigest ? *fingerprintDigest : 计算源文件指纹摘要(snapshot.源文件指纹);
    // Changing a label, separator or the line order changes every digest.
    std::string text;
    text += "media=" + plan.identity.mediaID.text() + "\n";
    text += "source=" + source + "\n";
    text += "config=" + snapshot.分析配置版本 + "\n";
    text += "range=" + snapshot.范围修订ID().text() + "\n";
    text += "size=" + decimal(plan.displaySize.width) + "x" + decimal(plan.displaySize.height) + "\n";
    text += "frames=" + decimal(static_cast<int64_t>(plan.frames.size())) + "\n";
    text += "first=" + (plan.frames.empty() ? std::string("none") : frameLine(plan.frames.front())) + "\n";
    // With a single frame this repeats the "first=" value.
    text += "last=" + (plan.frames.empty() ? std::string("none") : frameLine(plan.frames.back()));
    return text;
}

std::string 计算RenderPlan身份摘要(const WholeFrameRenderPlan& plan, const 全局稳定分析任务快照& snapshot,
                                     const std::optional<std::string>& fingerprintDigest) {
    // Checked here because the text builder accepts an empty source and would still yield a
    // hashable text.
    const bool noSource = fingerprintDigest ? fingerprintDigest->empty() : 计算源文件指纹摘要(snapshot.源文件指纹).empty();
    if (noSource) return {};
    return 计算文本SHA256摘要(RenderPlan身份文本(plan, snapshot, fingerprintDigest));
}

}  // namespace velmora
