/*
 * Stacks the preview panel over the playback bar, gives the panel the spare height and passes each
 * new material to both.
 */
#include "ui/preview/views/预览工作区.h"

#include <QVBoxLayout>

#include "ui/preview/views/播放控制栏.h"

namespace velmora {

预览工作区::预览工作区(视频预览区::输入 in, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Both are read before in is moved into the panel below.
    播放器状态& player = in.播放器;
    跟踪会话* tracking = in.跟踪;
    预览区_ = new 视频预览区(std::move(in), this);
    控制栏_ = new 播放控制栏(player, tracking, this);
    column->addWidget(预览区_, 1);
    column->addWidget(控制栏_);
}

void 预览工作区::设置素材(const std::optional<素材模型>& 素材) {
    预览区_->设置素材(素材);
    控制栏_->设置素材信息(素材.has_value(), 素材 ? 素材->时长 : std::nullopt);
}

}  // namespace velmora
