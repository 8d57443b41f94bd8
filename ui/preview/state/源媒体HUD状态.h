#pragma once
// The read state of the source-information badge over the preview, and the
// text the badge shows for it while no description is known.

#include <string>

#include "media/源媒体读取结果.h"

namespace velmora {

class 源媒体HUD状态 {
public:
    enum class 情形 { 未加载, 读取中, 已读取, 失败 };

    static 源媒体HUD状态 未加载() { return 源媒体HUD状态(情形::未加载, {}); }
    static 源媒体HUD状态 读取中() { return 源媒体HUD状态(情形::读取中, {}); }
    static 源媒体HUD状态 已读取() { return 源媒体HUD状态(情形::已读取, {}); }
    static 源媒体HUD状态 失败(std::string 文本) { return 源媒体HUD状态(情形::失败, std::move(文本)); }
    // 已读取 on success, else 失败 with the error's hint text.
    static 源媒体HUD状态 按读取结果(const 源媒体读取结果& 结果);

    情形 当前情形() const { return 情形_; }
    // "等待读取素材信息", "正在读取素材信息…", "素材信息读取成功" or the failure's text.
    std::string 徽标文本() const;
    // Only while a read runs.
    bool 显示进度() const { return 情形_ == 情形::读取中; }

    friend bool operator==(const 源媒体HUD状态&, const 源媒体HUD状态&) = default;

private:
    源媒体HUD状态(情形 c, std::string t) : 情形_(c), 文本_(std::move(t)) {}
    情形 情形_;
    std::string 文本_;
};

}  // namespace velmora
