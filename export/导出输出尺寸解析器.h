#pragma once
// The pixel size of an exported picture: the display-oriented source size
// fitted into the chosen box, each side rounded down to an even number.

#include "export/导出产品设置.h"

namespace velmora {

struct 导出尺寸 {
    double 宽 = 0;
    double 高 = 0;
    friend bool operator==(const 导出尺寸&, const 导出尺寸&) = default;
};

namespace 导出输出尺寸解析器 {

// A portrait picture (height above width) is fitted into the turned box; the
// picture is enlarged as well as reduced. Both sides even and at least 2.
// Throws 导出异常(编码尺寸不支持) for a source size that is not finite or not positive.
导出尺寸 解析(导出分辨率模式 模式, double 源宽, double 源高);

}  // namespace 导出输出尺寸解析器

}  // namespace velmora
