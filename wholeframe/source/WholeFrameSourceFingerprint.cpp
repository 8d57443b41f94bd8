/*
 * Writes each sample's index and times as text and hashes the joined lines once, so the digest
 * depends on sample order as well as values.
 */
#include "wholeframe/source/WholeFrameSourceFingerprint.h"

#include <charconv>

#include "platform/digest.h"

namespace velmora {
namespace {

template <class T>
void appendNumber(std::string& out, T v) {
    // A 64-bit integer needs at most 20 characters, sign included, so the conversion cannot run
    // out of room.
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, res.ptr);
}

void appendTime(std::string& out, const WholeFrameTime& t) {
    appendNumber(out, t.value());
    out += ':';
    appendNumber(out, t.timescale());
    out += ':';
    appendNumber(out, t.flags());
    out += ':';
    appendNumber(out, t.epoch());
}

}  // namespace

std::string WholeFrameSourceFingerprint::timingDigest(const std::vector<WholeFrameSampleTiming>& samples) {
    // The digest of the concatenated lines equals the digest fed line by line.
    std::string text;
    text.reserve(samples.size() * 48);
    for (const auto& s : samples) {
        appendNumber(text, s.sourceSampleIndex);
        text += ':';
        appendTime(text, s.pts);
        text += ':';
        // Sample 3 at value 100, timescale 600, flags 1, epoch 0 and no duration gives
        // 3:100:600:1:0:未知.
        if (s.duration) {
            appendTime(text, *s.duration);
        } else {
            text += "未知";
        }
        text += '\n';
    }
    return sha256Hex(text);
}

}  // namespace velmora
