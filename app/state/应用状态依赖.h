#pragma once
// What the application state is made from: the process's real objects
// unless a test replaces parts. Kept apart from 应用状态.h because it names
// the player and the whole-frame readers whole, which only the makers of an
// application state need.

#include <functional>
#include <memory>
#include <optional>

#include "app/state/官网更新客户端.h"
#include "app/state/应用状态.h"
#include "ui/preview/state/播放器状态.h"
#include "wholeframe/source/WholeFrameSourceReaders.h"

class QSettings;

namespace velmora {

class 跟踪引擎;

struct 应用状态::依赖 {
    // The tracking engine; the production parity tracker when empty.
    std::function<std::shared_ptr<跟踪引擎>()> 创建跟踪引擎;
    // The player's dependencies; the real player when empty.
    std::optional<播放器状态::依赖> 播放器;
    // Where the export settings and the key bindings are saved; the default QSettings when null.
    QSettings* 设置存储 = nullptr;
    // The whole-frame session's source readers.
    std::optional<WholeFrameSourceReaders> 整画面读取器;
    官网更新客户端 更新客户端;
};

}  // namespace velmora
