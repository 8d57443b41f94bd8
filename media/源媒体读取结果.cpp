/*
 * Turns a read error into the text shown to the user, borrowing the shared media error wording for
 * a missing video track and joined recordings.
 */
#include "media/源媒体读取结果.h"

#include "platform/media/media_error.h"

namespace velmora {

std::string_view 提示文本(源媒体信息读取错误 错误) {
    switch (错误) {
        case 源媒体信息读取错误::文件不可访问: return sourceInaccessibleMessage;
        case 源媒体信息读取错误::没有视频轨道: return mediaErrorUserMessage(MediaErrorCode::noVideoStream);
        case 源媒体信息读取错误::多段录像拼接: return mediaErrorUserMessage(MediaErrorCode::joinedRecordings);
        case 源媒体信息读取错误::元数据读取失败: break;
    }
    return "素材信息读取失败";
}

}  // namespace velmora
