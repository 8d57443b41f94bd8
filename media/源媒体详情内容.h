#pragma once
// What the details panel and the badge show of a description: the panel's
// five sections of labelled rows, and the number texts they use. Pure text,
// so the views only lay it out; numbers never follow the user's locale and a
// value the file does not provide reads "未知".

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QUrl>

#include "media/源媒体描述.h"

namespace velmora {

struct 源媒体详情行 {
    std::string 标签;
    std::string 值;
    friend bool operator==(const 源媒体详情行&, const 源媒体详情行&) = default;
};

struct 源媒体详情分区 {
    std::string 标题;
    std::vector<源媒体详情行> 行;
    friend bool operator==(const 源媒体详情分区&, const 源媒体详情分区&) = default;
};

struct 源媒体详情内容 {
    源媒体详情内容() = delete;

    // "基础信息", "视频", "色彩 / HDR", "音频", "源素材", in that order.
    static std::vector<源媒体详情分区> 分区列表(const 源媒体描述& 描述);

    // Bits per second as "5.00 Mbps"; "未知" unless finite and positive.
    static std::string 码率文本(double 码率);
    // "48000 Hz" within 0.1 of a whole number, else "7.5 Hz"; "未知" unless
    // finite and positive.
    static std::string 采样率文本(double 采样率);
    // Seconds as "HH:MM:SS.mmm", rounded down to the millisecond; hours may
    // take more digits; a negative or non-finite value reads as 0.
    static std::string 含毫秒时长文本(double 秒);
    // A file size with decimal units as file browsers show it: "Zero KB",
    // "1 byte", "512 bytes", "87 KB", "1.9 MB", "4.29 GB".
    static std::string 文件大小文本(int64_t 字节数);
    // The file's path with the home folder written as "~".
    static std::string 原始文件文本(const QUrl& 文件URL);
};

}  // namespace velmora
