#pragma once
// Every field of a source video's description in five titled sections, in a
// scrollable panel of 460 x 560 points. The values are selectable text.

#include <QScrollArea>

#include "media/源媒体描述.h"

namespace velmora {

class 源媒体详情面板 : public QScrollArea {
public:
    explicit 源媒体详情面板(const 源媒体描述& 描述, QWidget* parent = nullptr);
};

}  // namespace velmora
