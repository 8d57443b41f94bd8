/*
 * Turns the probed audio streams of a source into plain descriptions and settles which single
 * track plays beside the video. 创建播放项 reads the file and drops what cannot be described; 选择音频 then
 * decides from the descriptions alone, without touching the file.
 */
#include "ui/preview/state/预览媒体兼容服务.h"

#include <algorithm>

#include "platform/media/media_probe.h"

namespace velmora::预览媒体兼容服务 {

namespace {

bool 可用(const 音频轨道描述& d) {
    std::string lowered = d.格式标识;
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c); });
    return (d.声道数 == 1 || d.声道数 == 2) && lowered != "apac";
}

}  // namespace

std::string 格式标识文本(uint32_t code) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const auto byte = static_cast<unsigned char>((code >> shift) & 0xFF);
        if (byte > 127) return {};
        text.push_back(static_cast<char>(byte));
    }
    return text;
}

音频选择 选择音频(std::vector<音频轨道描述> 描述) {
    // Ordered by id, the first playable entry is the lowest one: stereo tracks 5 and 3 give {true,
    // 3}.
    std::stable_sort(描述.begin(), 描述.end(), [](const auto& a, const auto& b) { return a.轨道ID < b.轨道ID; });
    if (描述.empty()) return {false, std::nullopt};
    // A lone playable track plays as it stands; a lone six-channel track falls through to {true,
    // none}, the video without sound.
    if (描述.size() == 1 && 可用(描述.front())) return {false, 描述.front().轨道ID};
    for (const auto& d : 描述)
        if (可用(d)) return {true, d.轨道ID};
    return {true, std::nullopt};
}

预览播放项 创建播放项(const std::filesystem::path& 文件) {
    const MediaProbe probe = probeMediaToShow(文件);   // for the player only
    if (!probe.video) throw 兼容错误(错误::没有视频轨道);
    std::vector<音频轨道描述> 描述;
    for (const AudioStreamInfo& a : probe.audio) {
        if (a.channels <= 0) continue;   // no usable format description: plays no part
        描述.push_back({a.trackId, a.channels, a.fourCC ? 格式标识文本(*a.fourCC) : std::string()});
    }
    const 音频选择 选择 = 选择音频(std::move(描述));
    return 预览播放项{文件, 选择.音频轨道ID, 选择.是否组合};
}

}  // namespace velmora::预览媒体兼容服务
