#include "tracking/production/core/PellmarkParity运行进度.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace velmora::PellmarkParity长时预算 {

int64_t 每块帧数(int64_t 单帧字节数, int64_t 额外保留帧数) {
    const int64_t f = 单帧字节数 >= 2 ? 单帧字节数 : 1;
    const int64_t reserve = std::max<int64_t>(额外保留帧数, 0);
    // A reservation that cannot fit the budget (however large) leaves no room;
    // checked by division so huge arguments cannot overflow.
    if (reserve > (工作内存上限字节 / f) - 2) return 0;
    const int64_t rest = 工作内存上限字节 - f * (reserve + 2);
    if (rest < f) return 0;
    return std::min(rest / f, 每块最多帧数);
}

double 每块时长(int64_t 单帧字节数, std::optional<double> 源帧率, int64_t 额外保留帧数) {
    const int64_t n = 每块帧数(单帧字节数, 额外保留帧数);
    if (n == 0) return 0;
    const double rate = 源帧率 ? std::max(*源帧率, 1.0) : 30.0;
    return static_cast<double>(n) / rate;
}

std::string MB文本(int64_t 字节数) {
    // Independent of the user's locale.
    char text[64];
    const double mb = static_cast<double>(std::max<int64_t>(字节数, 0)) / 1048576.0;
    const auto r = std::to_chars(text, text + sizeof text, mb, std::chars_format::fixed, 1);
    return std::string(text, r.ptr) + " MB";
}

}  // namespace velmora::PellmarkParity长时预算
