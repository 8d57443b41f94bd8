/*
 * Turns a tracking failure into the message for the user, the pipeline stage and the reason for
 * diagnostics. The message of a pipeline failure is built from the text of its carried stage,
 * while other kinds have their own wording. The diagnostic reason falls back to the user message
 * for every kind except a pipeline failure.
 */
#include "model/跟踪引擎错误.h"

namespace velmora {

namespace {
constexpr std::string_view kColon = "：";  // full-width, no spaces around it
}

std::string_view 显示文本(跟踪失败阶段 v) {
    switch (v) {
        case 跟踪失败阶段::frameReadFailed: return "视频读取失败";
        case 跟踪失败阶段::trackerInitializationFailed: return "跟踪初始化失败";
        case 跟踪失败阶段::forwardPassFailed: return "后半段跟踪失败";
        case 跟踪失败阶段::backwardPassFailed: return "前半段跟踪失败";
        case 跟踪失败阶段::mergeFailed: return "跟踪结果合并失败";
        case 跟踪失败阶段::outOfMemory: return "跟踪缓存超过内存上限";
        case 跟踪失败阶段::cancelled: return "跟踪已取消";
        case 跟踪失败阶段::invalidResult: return "跟踪结果无效";
    }
    // Reached only by a value outside the enumerators.
    return {};
}

std::string 跟踪引擎错误::显示消息() const {
    switch (种类_) {
        case 情形::Vision处理失败: {
            std::string m = "目标跟踪处理失败";
            // The colon is added only with a detail, so an empty one leaves no dangling
            // punctuation.
            if (!文本_.empty()) m.append(kColon).append(文本_);
            return m;
        }
        case 情形::管线失败: {
            // Stage mergeFailed with reason "x" gives "跟踪结果合并失败：x".
            std::string m(显示文本(阶段_.value_or(跟踪失败阶段::invalidResult)));
            if (!文本_.empty()) m.append(kColon).append(文本_);
            return m;
        }
        case 情形::未知: return 文本_;
        case 情形::文件不可读取: return "视频文件无法读取";
        case 情形::不支持的视频轨道: return "视频没有可用的视频轨道";
        case 情形::初始化帧读取失败: return "无法读取初始化帧";
        case 情形::Vision初始化失败: return "目标跟踪初始化失败";
        case 情形::没有目标初始化: return "请先在视频画面中框选需要跟踪的目标";
        case 情形::初始化位置不在跟踪范围: return "目标初始化位置不在当前跟踪范围内";
        case 情形::目标框无效: return "初始目标框无效";
        case 情形::时间范围无效: return "跟踪时间范围无效";
        case 情形::用户取消: return "跟踪已取消";
        case 情形::素材文件不存在: return "素材文件不存在";
        case 情形::帧缓存超限: return "当前跟踪片段过长，工作缓存超过限制";
    }
    return {};
}

// The forward, backward and merge stages come out only when a pipeline failure carries them; the
// other kinds map to fixed stages.
跟踪失败阶段 跟踪引擎错误::失败阶段() const {
    switch (种类_) {
        case 情形::管线失败: return 阶段_.value_or(跟踪失败阶段::invalidResult);
        case 情形::Vision处理失败:
        case 情形::未知: return 跟踪失败阶段::invalidResult;
        case 情形::文件不可读取:
        case 情形::不支持的视频轨道:
        case 情形::初始化帧读取失败:
        case 情形::素材文件不存在: return 跟踪失败阶段::frameReadFailed;
        case 情形::Vision初始化失败:
        case 情形::没有目标初始化:
        case 情形::初始化位置不在跟踪范围:
        case 情形::目标框无效:
        case 情形::时间范围无效: return 跟踪失败阶段::trackerInitializationFailed;
        case 情形::用户取消: return 跟踪失败阶段::cancelled;
        case 情形::帧缓存超限: return 跟踪失败阶段::outOfMemory;
    }
    return 跟踪失败阶段::invalidResult;
}

// The carried reason comes without its stage text, so a caller that needs the stage must also ask
// 失败阶段.
std::string 跟踪引擎错误::诊断原因() const {
    if (种类_ == 情形::管线失败) return 文本_;
    return 显示消息();
}

}  // namespace velmora
