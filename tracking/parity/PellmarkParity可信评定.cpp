#include "tracking/parity/PellmarkParity可信评定.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>

#include "tracking/parity/PellmarkParity跟踪器.h"

namespace velmora {

namespace {

// How the halves of a candidate look (left, right, top, bottom) hold the
// same halves of the reference, each at the small shifts 外观相关 allows;
// NaN for a flat half.
std::array<double, 4> 半边相关(const cv::Mat& 参考, const cv::Mat& 候选) {
    std::array<double, 4> out;
    out.fill(std::numeric_limits<double>::quiet_NaN());
    if (参考.empty() || 参考.size() != 候选.size() || 参考.cols < 16 || 参考.rows < 12 ||
        !PellmarkParity跟踪器::外观完整(参考) || !PellmarkParity跟踪器::外观完整(候选))
        return out;
    constexpr int dx = 4, dy = 3;
    const int w = 参考.cols, h = 参考.rows;
    const cv::Rect halves[4] = {{0, 0, w / 2, h}, {w / 2, 0, w - w / 2, h}, {0, 0, w, h / 2}, {0, h / 2, w, h - h / 2}};
    for (int i = 0; i < 4; ++i) {
        // The half of the reference without a margin, searched for in the
        // candidate's half with it.
        const cv::Rect r = halves[i];
        const cv::Rect inner(r.x + dx, r.y + dy, r.width - 2 * dx, r.height - 2 * dy);
        cv::Scalar mean, deviation;
        cv::meanStdDev(参考(inner), mean, deviation);
        if (!(deviation[0] > 2)) continue;
        cv::meanStdDev(候选(r), mean, deviation);
        if (!(deviation[0] > 2)) {
            out[static_cast<size_t>(i)] = 0;
            continue;
        }
        cv::Mat scores;
        cv::matchTemplate(候选(r), 参考(inner), scores, cv::TM_CCOEFF_NORMED);
        double best = 0;
        cv::minMaxLoc(scores, nullptr, &best);
        out[static_cast<size_t>(i)] = best;
    }
    return out;
}

}  // namespace

PellmarkParity可信评定::PellmarkParity可信评定(double 初始面积, const cv::Mat& 初始参考)
    : 可信面积_(初始面积), 初始外观处面积_(初始面积), 最佳初始相关处面积_(初始面积), 担保面积_(初始面积) {
    外观历史_.push_back(初始参考.clone());
    初始参考_ = 初始参考.clone();
}

double PellmarkParity可信评定::平坦覆盖比例(const cv::Mat& 参考, const cv::Mat& 候选) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    if (参考.size() != 候选.size() || !PellmarkParity跟踪器::外观完整(参考) || !PellmarkParity跟踪器::外观完整(候选))
        return nan;
    constexpr int cell = 5;
    int textured = 0, flat = 0;
    for (int y = 0; y + cell <= 参考.rows; y += cell)
        for (int x = 0; x + cell <= 参考.cols; x += cell) {
            const cv::Rect r(x, y, cell, cell);
            cv::Scalar mean, deviation;
            cv::meanStdDev(参考(r), mean, deviation);
            // The same flatness bound as for whole looks (a deviation of 2).
            if (!(deviation[0] > 2)) continue;
            ++textured;
            cv::meanStdDev(候选(r), mean, deviation);
            if (!(deviation[0] > 2)) ++flat;
        }
    if (textured < 8) return nan;
    return static_cast<double>(flat) / textured;
}

bool PellmarkParity可信评定::尺度跳变可疑(double 面积比, const std::vector<double>& 近期面积对数变化, int64_t 内点数,
                                          double 特征面积比, int64_t 步数, int64_t 趋势最多步数) {
    if (!(面积比 > 0) || !std::isfinite(面积比)) return true;
    double recent = 0;
    for (double v : 近期面积对数变化) recent += v;
    if (!近期面积对数变化.empty()) recent /= static_cast<double>(近期面积对数变化.size());
    const double change = std::log(面积比);
    // The trend excuses a change as carried over every step since, and
    // over no more of them than it was measured on: not over a long run of
    // steps that vouched for nothing.
    const int64_t steps = std::max<int64_t>(步数, 1);
    const int64_t few = std::clamp<int64_t>(steps, 1, std::max<int64_t>(趋势最多步数, 1));
    if (std::fabs(change - static_cast<double>(steps) * recent) <= 尺度跳变最大对数差 &&
        std::fabs(change - static_cast<double>(few) * recent) <= 尺度跳变最大对数差)
        return false;
    if (内点数 < 尺度跳变最少内点数) return true;
    // Enough inliers to tell the features' own scale change: a jump they
    // show is the target's.
    return !(特征面积比 > 0 && std::isfinite(特征面积比) &&
             std::fabs(change - std::log(特征面积比)) <= 尺度跳变最大对数差);
}

bool PellmarkParity可信评定::一侧被遮(const cv::Mat& 参考, const cv::Mat& 候选, double 保持相关) {
    if (!PellmarkParity跟踪器::外观完整(候选)) return false;
    const auto h = 半边相关(参考, 候选);
    const auto differ = [&](double a, double b) {
        return std::isfinite(a) && std::isfinite(b) && std::max(a, b) >= 保持相关 && std::fabs(a - b) > 外观半边最大差;
    };
    return differ(h[0], h[1]) || differ(h[2], h[3]);
}

PellmarkParity可信评定::判定 PellmarkParity可信评定::评定(const 步& s) {
    判定 d;
    可信后步数_ += 1;
    可信后特征对数尺度_ += s.特征中位尺度 > 0 ? std::log(s.特征中位尺度) : std::numeric_limits<double>::quiet_NaN();
    const double areaRatio = s.面积 / std::max(可信面积_, 1e-9);
    const double featureRatio = std::exp(2 * 可信后特征对数尺度_);
    d.尺度跳变 = 尺度跳变可疑(areaRatio, 近期面积对数变化_, s.内点数, featureRatio, 可信后步数_);
    // What a jump leaves owed (the look from before it, a search from the
    // box back at its size) follows the trend as carried over every step
    // since the last vouch: the few steps' bound only withholds the vouch.
    const bool jumped = 尺度跳变可疑(areaRatio, 近期面积对数变化_, s.内点数, featureRatio, 可信后步数_,
                                     std::numeric_limits<int64_t>::max());
    const double flatShare = 平坦覆盖比例(*s.参考, *s.外观);
    d.平坦覆盖 = std::isfinite(flatShare) && flatShare > 平坦覆盖疑似比例;
    // A cover creeping in takes a further bite of the look every step; a
    // turning target's box, a little behind it, can differ on one side
    // while its look holds.
    d.侧面遮挡 = std::isfinite(上次外观分数_) && s.外观分数 <= 上次外观分数_ - 遮挡逐步降幅 &&
                 一侧被遮(外观历史_.front(), *s.外观, 外观历史半边保持相关);
    // A handful of points can carry the box off the target (a fast target
    // turning back: six of fifty points took the box a hundred pixels on,
    // half out of the region), and its look falls from what the target
    // showed at the last step that vouched; the steps after it, on the same
    // few points, keep that look and change it little from step to step.
    // A box found again is held to that look on any number of points
    // until one of its steps vouches: its own look tells nothing.
    d.外观下降 = (s.内点数 < 尺度跳变最少内点数 || 找回待证_) && std::isfinite(可信外观分数_) &&
                 s.外观分数 < 可信外观分数_ - 可信外观最大降幅;
    d.外观偏弱 = s.外观分数 < 遮挡后最低相关;
    if (s.保持后 && s.内点数 < 尺度跳变最少内点数) 接续待证_ = true;
    d.接续未证 = 接续待证_ && !(s.外观分数 >= PellmarkParity跟踪器::外观刷新最低相关);
    d.滑离初始外观 = 滑离初始外观(s);
    d.渐失初始外观 = 渐失初始外观(s);
    d.尺度漂离 = 尺度漂离初始外观(s);
    d.跳变后未证 = 跳变后外观未证(s, jumped);
    d.缩小失初始外观 = 缩小后失初始外观(s);
    上次初始相关_ = s.初始相关;
    if (d.侧面遮挡 && !遮挡解除相关_) {
        const double before = std::isfinite(上次外观分数_) ? 上次外观分数_ : 1.0;
        遮挡解除相关_ = std::min(遮挡后最低相关, before - PellmarkParity跟踪器::外观跟随最大降幅);
        遮挡前参考_ = 外观历史_.front().clone();
    } else if (遮挡解除相关_ && !d.侧面遮挡) {
        if (s.外观分数 >= *遮挡解除相关_ && 遮挡已见除(s)) {
            遮挡解除相关_.reset();
            遮挡前参考_.release();
        } else {
            d.遮挡未见除 = true;
        }
    }
    // A box suspected only for its look under the vouched one that holds
    // the target steadily over several steps earns its vouch back. Not one
    // whose size jumped: a look is matched at small shifts and holds a box
    // of twice the target's area on a target of few marks as steadily.
    const bool lookOnly =
        d.外观下降 && !d.尺度跳变 && !d.平坦覆盖 && !d.侧面遮挡 && !d.遮挡未见除 && !d.滑离初始外观 && !d.尺度漂离 &&
        !d.跳变后未证 && !d.缩小失初始外观 && !d.接续未证;
    if (lookOnly && s.外观分数 >= 重新可信最低相关) {
        疑似外观_.push_back(s.外观分数);
        if (疑似外观_.size() > 重新可信步数) 疑似外观_.pop_front();
        const auto [low, high] = std::minmax_element(疑似外观_.begin(), 疑似外观_.end());
        d.重新可信 = 疑似外观_.size() == 重新可信步数 && *high - *low <= 重新可信最大波动;
    } else {
        疑似外观_.clear();
    }
    if (d.重新可信) {
        // At the look it held: the old one is what it could not come back to.
        可信外观分数_ = *std::min_element(疑似外观_.begin(), 疑似外观_.end());
        疑似外观_.clear();
        找回待证_ = 接续待证_ = false;
        return d;
    }
    if (d.疑似()) return d;
    找回待证_ = 接续待证_ = false;
    跳变前外观分数_.reset();
    // Only a step held by enough points vouches for the target's size: a
    // box fitted to a handful of them on a blurred target can grow a little
    // every step, and as the trend those steps would excuse the next.
    if (s.内点数 >= 尺度跳变最少内点数) {
        近期面积对数变化_.push_back(s.对数面积变化);
        if (近期面积对数变化_.size() > 尺度跳变近期步数) 近期面积对数变化_.erase(近期面积对数变化_.begin());
        可信面积_ = s.面积;
        可信后步数_ = 0;
        可信后特征对数尺度_ = 0;
        可信外观分数_ = s.外观分数;
        记住担保初始外观(s);
    }
    return d;
}

bool PellmarkParity可信评定::滑离初始外观(const 步& s) {
    if (滑离前初始相关_) {
        if (s.初始相关 >= *滑离前初始相关_ - 初始外观恢复最大差) {
            滑离前初始相关_.reset();
            return false;
        }
        return true;
    }
    const bool fell = (上次初始相关_ >= 初始外观骤降前最低 && s.初始相关 <= 上次初始相关_ - 初始外观骤降 &&
                       std::isfinite(上次外观分数_) && s.外观分数 > 上次外观分数_ - 遮挡逐步降幅) ||
                      初始外观骤降远过所学(s);
    if (fell) 滑离前初始相关_ = 上次初始相关_;
    return fell;
}

bool PellmarkParity可信评定::渐失初始外观(const 步& s) {
    if (渐失前初始相关_) {
        if (!(s.初始相关 >= *渐失前初始相关_ - 初始外观恢复最大差)) return true;
        渐失前初始相关_.reset();
        初始半边_.clear();
    }
    渐失前初始相关_ = 一侧渐失初始外观(s);
    return 渐失前初始相关_.has_value();
}

std::optional<double> PellmarkParity可信评定::一侧渐失初始外观(const 步& s) {
    if (初始参考_.empty() || s.外观 == nullptr) return std::nullopt;
    初始半边_.push_back({半边相关(初始参考_, *s.外观), s.初始相关});
    if (初始半边_.size() > 渐失步数 + 1) 初始半边_.pop_front();
    if (初始半边_.size() < 渐失步数 + 1) return std::nullopt;
    // One half of each opposite pair held, the other losing a bite at every step.
    constexpr std::pair<size_t, size_t> pairs[] = {{0, 1}, {1, 0}, {2, 3}, {3, 2}};
    for (const auto& [held, lost] : pairs) {
        bool creeping = 初始半边_.front().半边[lost] >= 渐失起始最低 &&
                        初始半边_.front().半边[lost] - 初始半边_.back().半边[lost] >= 渐失总降幅;
        for (size_t i = 0; creeping && i < 初始半边_.size(); ++i) {
            creeping = 初始半边_[i].半边[held] >= 渐失保持相关;
            if (creeping && i > 0) creeping = 初始半边_[i - 1].半边[lost] - 初始半边_[i].半边[lost] >= 渐失每步最低降幅;
        }
        if (creeping && std::isfinite(初始半边_.front().初始相关)) return 初始半边_.front().初始相关;
    }
    return std::nullopt;
}

bool PellmarkParity可信评定::初始外观骤降远过所学(const 步& s) const {
    if (!(上次初始相关_ >= 初始外观骤降前最低) || !std::isfinite(上次外观分数_)) return false;
    const double drawnFall = 上次初始相关_ - s.初始相关;
    return drawnFall >= 初始外观骤降 && 上次外观分数_ - s.外观分数 <= drawnFall - 初始外观骤降;
}

bool PellmarkParity可信评定::尺度漂离初始外观(const 步& s) {
    if (!std::isfinite(s.初始相关) || !(s.面积 > 0)) return false;
    if (!(s.初始相关 <= 最佳初始相关_)) {
        最佳初始相关_ = s.初始相关;
        最佳初始相关处面积_ = s.面积;
    }
    if (s.初始相关 >= 最佳初始相关_ - 初始外观恢复最大差) {
        初始外观处面积_ = s.面积;
        return false;
    }
    return std::fabs(std::log(s.面积 / std::max(初始外观处面积_, 1e-9))) > 尺度漂离最大对数差 || 长大后失初始外观(s);
}

bool PellmarkParity可信评定::长大后失初始外观(const 步& s) const {
    if (!(s.初始相关 < 最佳初始相关_ - 长大后失外观降幅)) return false;
    const double grownWhileHeld = std::log(初始外观处面积_ / std::max(最佳初始相关处面积_, 1e-9));
    const double grown = std::log(s.面积 / std::max(最佳初始相关处面积_, 1e-9));
    return std::fabs(grownWhileHeld) > 长大后失外观对数差 && std::fabs(grown) > 长大后失外观对数差 &&
           (grown > 0) == (grownWhileHeld > 0);
}

bool PellmarkParity可信评定::跳变后外观未证(const 步& s, bool 尺度跳变) {
    if (尺度跳变) {
        if (!跳变前外观分数_ && std::isfinite(可信外观分数_)) 跳变前外观分数_ = 可信外观分数_;
        return false;
    }
    if (!跳变前外观分数_) return false;
    if (跳变后外观已回(s.外观分数, s.内点数)) {
        跳变前外观分数_.reset();
        return false;
    }
    return 回到跳变前尺度(s);
}

bool PellmarkParity可信评定::回到跳变前尺度(const 步& s) const {
    return std::fabs(std::log(s.面积 / std::max(可信面积_, 1e-9))) <= 尺度跳变最大对数差;
}

bool PellmarkParity可信评定::缩小后失初始外观(const 步& s) const {
    return std::log(s.面积 / std::max(担保面积_, 1e-9)) < -缩小最大对数差 &&
           s.初始相关 < 担保初始相关_ - 初始外观恢复最大差;
}

void PellmarkParity可信评定::记住担保初始外观(const 步& s) {
    if (!std::isfinite(s.初始相关)) return;
    if (!(s.初始相关 <= 担保初始相关_)) 担保初始相关_ = s.初始相关;
    if (s.初始相关 >= 担保初始相关_ - 初始外观恢复最大差) 担保面积_ = s.面积;
}

bool PellmarkParity可信评定::跳变后外观已回(double 外观分数, int64_t 内点数) const {
    return !跳变前外观分数_ || (内点数 >= 尺度跳变最少内点数 && 外观分数 >= *跳变前外观分数_ - 跳变后外观最大降幅);
}

bool PellmarkParity可信评定::遮挡已见除(const 步& s) const {
    if (!(s.外观分数 >= 遮挡后最低相关)) return false;
    // Against the look from before the cover as well, when it can tell.
    if (遮挡前参考_.empty() || !PellmarkParity跟踪器::外观完整(*s.外观)) return true;
    const auto before = PellmarkParity跟踪器::外观相关(遮挡前参考_, *s.外观);
    return !before || *before >= 遮挡后最低相关;
}

void PellmarkParity可信评定::外观失守(double 最低相关) {
    if (遮挡解除相关_) return;
    // The gate stays the look limit; what sees the loss off is a clear look.
    遮挡解除相关_ = 最低相关;
    遮挡前参考_ = 外观历史_.front().clone();
}

bool PellmarkParity可信评定::找回可信(double 外观分数) const {
    return !std::isfinite(可信外观分数_) || 外观分数 >= 可信外观分数_ - 可信外观最大降幅;
}

void PellmarkParity可信评定::记住参考(const cv::Mat& 参考) {
    外观历史_.push_back(参考.clone());
    if (外观历史_.size() > 外观历史步数) 外观历史_.pop_front();
}

void PellmarkParity可信评定::结束步(double 外观分数, int64_t 内点数) {
    上次外观分数_ = 外观分数;
    上次内点数_ = 内点数;
}

void PellmarkParity可信评定::重新锚定(double 面积, bool 取新框) {
    if (取新框) {
        可信面积_ = 面积;
        可信后步数_ = 0;
        可信后特征对数尺度_ = 0;
        近期面积对数变化_.clear();
        找回待证_ = true;
        接续待证_ = false;
        最佳初始相关_ = std::numeric_limits<double>::quiet_NaN();
        初始外观处面积_ = 面积;
        最佳初始相关处面积_ = 面积;
        跳变前外观分数_.reset();
    }
    疑似外观_.clear();
    上次初始相关_ = std::numeric_limits<double>::quiet_NaN();
    滑离前初始相关_.reset();
    初始半边_.clear();
    遮挡解除相关_.reset();
    遮挡前参考_.release();
    上次外观分数_ = std::numeric_limits<double>::quiet_NaN();
    上次内点数_ = -1;
}

}  // namespace velmora
