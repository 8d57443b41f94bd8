#pragma once
// Which tracks of a source file the preview plays: the first video track and
// at most one audio track the output can take (one or two channels, not
// "apac"). A file whose audio the player could not play as it stands is
// played as its video plus the compatible track of the lowest id, or
// silent. The source file is only read.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmora {

// The tracks a player plays for a source.
struct 预览播放项 {
    std::filesystem::path 文件;
    std::optional<int64_t> 音频轨道ID;
    bool 是否组合 = false;   // the asset's own track layout would not play: video plus the chosen audio
    friend bool operator==(const 预览播放项&, const 预览播放项&) = default;
};

namespace 预览媒体兼容服务 {

enum class 错误 { 没有视频轨道, 无法创建视频轨道 };

// Thrown by 创建播放项; media errors pass as they are (MediaError).
class 兼容错误 : public std::runtime_error {
public:
    explicit 兼容错误(错误 e) : std::runtime_error("preview media compatibility"), 错误值(e) {}
    错误 错误值;
};

struct 音频轨道描述 {
    int64_t 轨道ID = 0;
    int 声道数 = 0;
    std::string 格式标识;
    friend bool operator==(const 音频轨道描述&, const 音频轨道描述&) = default;
};

// The four bytes of a code, most significant first, as ASCII; empty when a
// byte is not ASCII.
std::string 格式标识文本(uint32_t code);

struct 音频选择 {
    bool 是否组合 = false;
    std::optional<int64_t> 音频轨道ID;
    friend bool operator==(const 音频选择&, const 音频选择&) = default;
};
// The decision over the usable audio tracks (in the file's order).
音频选择 选择音频(std::vector<音频轨道描述> 描述);

// Reads the file's tracks (blocking: call it off the main thread). Throws
// 兼容错误 without a video track, MediaError when the file cannot be read.
预览播放项 创建播放项(const std::filesystem::path& 文件);

}  // namespace 预览媒体兼容服务

}  // namespace velmora
