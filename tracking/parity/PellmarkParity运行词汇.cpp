/*
 * Turns the run's enumerations into display text and seconds. The names are views of constant
 * text, so they need no owner; only the full direction text is built as a new string, from the two
 * shorter ones.
 */
#include "tracking/parity/PellmarkParity运行词汇.h"

namespace velmora {

std::string_view 显示名称(PellmarkParity方向 v) {
    return v == PellmarkParity方向::forward ? "向后跟踪" : "向前跟踪";
}

std::string_view PTS说明(PellmarkParity方向 v) {
    return v == PellmarkParity方向::forward ? "PTS递增（向Later时间）" : "PTS递减（向Earlier时间）";
}

std::string 完整说明(PellmarkParity方向 v) { return std::string(显示名称(v)) + " · " + std::string(PTS说明(v)); }

// The raw value doubles as the label, so rewording the table entry changes both.
std::string_view 显示名称(PellmarkParity预览模式 v) { return enumRawValue(v); }

double 秒数(PellmarkParity运行长度 v) {
    switch (v) {
        case PellmarkParity运行长度::threeSeconds: return 3;
        case PellmarkParity运行长度::fiveSeconds: return 5;
        case PellmarkParity运行长度::tenSeconds: return 10;
        case PellmarkParity运行长度::twentySeconds: return 20;
        case PellmarkParity运行长度::thirtySeconds: return 30;
    }
    // Reached only by a value that matches no enumerator, since each one returns above.
    return 0;
}

std::string_view 显示名称(PellmarkParity运行长度 v) {
    switch (v) {
        case PellmarkParity运行长度::threeSeconds: return "3秒";
        case PellmarkParity运行长度::fiveSeconds: return "5秒";
        case PellmarkParity运行长度::tenSeconds: return "10秒";
        case PellmarkParity运行长度::twentySeconds: return "20秒";
        case PellmarkParity运行长度::thirtySeconds: return "30秒";
    }
    return "";
}

}  // namespace velmora
