/*
 * Turns a read result into a badge state and a badge state into its text; the failure state alone
 * carries its own text.
 */
#include "ui/preview/state/源媒体HUD状态.h"

namespace velmora {

源媒体HUD状态 源媒体HUD状态::按读取结果(const 源媒体读取结果& 结果) {
    if (结果.是否成功()) return 已读取();
    return 失败(std::string(提示文本(结果.错误())));
}

std::string 源媒体HUD状态::徽标文本() const {
    switch (情形_) {
        case 情形::未加载: return "等待读取素材信息";
        case 情形::读取中: return "正在读取素材信息\u2026";
        case 情形::已读取: return "素材信息读取成功";
        case 情形::失败: return 文本_;
    }
    return {};
}

}  // namespace velmora
