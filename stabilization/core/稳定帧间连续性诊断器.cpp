/*
 * Puts the tracked frames of the given results into one time-ordered list, asks the query service
 * for the final matrix at each frame's time and differences neighbouring matrices up to third
 * order. The per-frame loop fills the records and counts the states; the summary passes after it
 * read those records, so it must finish first. Lost frames still get a record with deltas, but the
 * plateaus, repeat counts and percentiles leave out spans that touch one.
 */
#include "stabilization/core/稳定帧间连续性诊断器.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>

#include "stabilization/core/正式稳定轨迹查询服务.h"
#include "stabilization/core/目标稳定轨迹连续化器.h"

namespace velmora::稳定帧间连续性诊断器 {

namespace {

// The angle is in radians. The scale is a natural logarithm, so equal zoom ratios give equal
// differences: 1 to 2 and 2 to 4 both give about 0.693.
struct 矩阵分量 {
    double tx, ty, 角度, 对数尺度, 透视X, 透视Y;
};

矩阵分量 分解(const 目标稳定仿射变换& m) {
    // Dividing by m33 gives matrices that differ only by a common factor the same components; an
    // m33 near zero is replaced by 1.
    const double h = std::fabs(m.m33) > 1e-12 ? m.m33 : 1.0;
    // Rotation and scale come from a and b alone. The 1e-12 floor keeps the logarithm finite when
    // both are zero.
    return {m.tx / h, m.ty / h, std::atan2(m.b / h, m.a / h), std::log(std::max(std::hypot(m.a / h, m.b / h), 1e-12)),
            m.m13 / h, m.m23 / h};
}

// Brings an angle difference into -pi ... pi, so that a turn from 179 to -179 degrees counts as +2
// and not -358.
double 包角(double d) {
    // Subtracting from infinity leaves infinity, so the loops below would not end for it.
    if (!std::isfinite(d)) return d;
    while (d > std::numbers::pi) d -= 2 * std::numbers::pi;
    while (d < -std::numbers::pi) d += 2 * std::numbers::pi;
    return d;
}

// Non-finite values go first, as NaN breaks the ordering that std::sort needs. The index is
// rounded down without interpolation: for 10 values 9 * 0.95 = 8.55 picks index 8, the ninth
// smallest.
double 第95百分位(std::vector<double> v) {
    std::erase_if(v, [](double x) { return !std::isfinite(x); });
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return v[std::min(n - 1, static_cast<std::size_t>(static_cast<double>(n - 1) * 0.95))];
}

// A missing side gives no value, so deltas start at the second record, second deltas at the third
// and jerks at the fourth.
std::optional<double> 差(const std::optional<double>& a, const std::optional<double>& b) {
    if (a && b) return *a - *b;
    return std::nullopt;
}

}  // namespace

std::string 矩阵摘要(const 目标稳定仿射变换& m) {
    std::string s;
    bool first = true;
    for (double v : {m.a, m.b, m.c, m.d, m.tx, m.ty, m.m13, m.m23, m.m33}) {
        if (!first) s += ':';
        first = false;
        char buf[64];
        // Values that differ only past the twelfth significant digit give the same text, so equal
        // texts do not prove equal matrices.
        const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 12);
        s.append(buf, r.ptr);
    }
    return s;
}

稳定帧间连续性报告 诊断(const std::vector<跟踪结果>& 跟踪结果数组, const 目标稳定分量开关& 开关,
                        目标稳定防抖模式 模式, double W, double H, double 重复阈值) {
    // Holds pointers only, so the arrays that 帧结果数组() hands out must stay in place until the loop
    // over the frames ends.
    std::vector<const 跟踪帧结果*> frames;
    for (const auto& r : 跟踪结果数组)
        for (const auto& f : r.帧结果数组()) frames.push_back(&f);
    // Stable, so frames with equal times keep the order of the results they came from.
    std::stable_sort(frames.begin(), frames.end(),
                     [](const 跟踪帧结果* l, const 跟踪帧结果* r) { return l->当前时间 < r->当前时间; });

    const Uuid material = 跟踪结果数组.empty() ? Uuid::generate() : 跟踪结果数组.front().素材ID();
    const 正式稳定轨迹查询服务 service(material, "continuity-diagnostic", 跟踪结果数组, {W, H}, 开关, 模式,
                                       目标稳定锚点::默认);

    稳定帧间连续性报告 report;
    int64_t lost = 0, held = 0, accepted = 0, recovery = 0;
    std::optional<矩阵分量> prev;
    auto& recs = report.records;
    for (const 跟踪帧结果* f : frames) {
        稳定帧间连续性记录 r;
        r.frameIndex = f->帧编号;
        r.sourcePTS = f->当前时间;
        if (!recs.empty()) r.ptsDelta = r.sourcePTS - recs.back().sourcePTS;
        r.goldState = std::string(显示名称(f->帧状态));
        const bool isLost = f->是否丢失 || f->帧状态 == 跟踪帧状态::目标丢失;
        const bool isHeld = 目标稳定轨迹连续化器::是否保持帧(*f);
        const bool isRecovery = 目标稳定轨迹连续化器::是否恢复帧(*f);
        r.acceptedState = isLost ? "Lost" : isHeld ? "Held" : isRecovery ? "Recovery" : "Accepted";
        (isLost ? lost : isHeld ? held : accepted) += 1;
        // Counted beside the three-way split above: a recovery frame also counts as lost, held or
        // accepted. Those three rates add up to 1, and the recovery rate overlaps them.
        if (isRecovery) ++recovery;

        if (f->目标四边形) {
            const auto box = f->目标四边形->外接矩形();
            r.acceptedCenterX = box.x + box.width / 2;
            r.acceptedCenterY = box.y + box.height / 2;
            const auto p = f->目标四边形->点数组();
            // Shoelace sum over the corners, twice the signed area. The scale is the square root
            // of the area, whichever way the corners run: a 40 by 90 rectangle gives 60.
            double sum = 0;
            for (int i = 0; i < 4; ++i) sum += p[i].x * p[(i + 1) % 4].y - p[(i + 1) % 4].x * p[i].y;
            r.acceptedScale = std::sqrt(std::fabs(sum) / 2);
            r.acceptedRotation = std::atan2(p[1].y - p[0].y, p[1].x - p[0].x);
        }

        r.finalMatrix = service.查询(f->当前时间).最终矩阵;
        // Kept as they stand in the matrix, while deltaPerspective uses the values divided by m33.
        r.perspectiveX = r.finalMatrix.m13;
        r.perspectiveY = r.finalMatrix.m23;
        r.finalMatrixHash = 矩阵摘要(r.finalMatrix);

        const 矩阵分量 c = 分解(r.finalMatrix);
        if (prev) {
            r.deltaTx = c.tx - prev->tx;
            r.deltaTy = c.ty - prev->ty;
            r.deltaRotation = 包角(c.角度 - prev->角度);
            r.deltaScale = c.对数尺度 - prev->对数尺度;
            r.deltaPerspective = std::max(std::fabs(c.透视X - prev->透视X), std::fabs(c.透视Y - prev->透视Y));
            // Absent on the previous record for the first records, so absent here too.
            const auto& p1 = recs.back();
            r.secondDeltaTx = 差(r.deltaTx, p1.deltaTx);
            r.secondDeltaTy = 差(r.deltaTy, p1.deltaTy);
            r.secondDeltaRotation = 差(r.deltaRotation, p1.deltaRotation);
            r.secondDeltaScale = 差(r.deltaScale, p1.deltaScale);
            r.jerkTx = 差(r.secondDeltaTx, p1.secondDeltaTx);
            r.jerkTy = 差(r.secondDeltaTy, p1.secondDeltaTy);
            r.jerkRotation = 差(r.secondDeltaRotation, p1.secondDeltaRotation);
            r.jerkScale = 差(r.secondDeltaScale, p1.secondDeltaScale);
            // One threshold serves all components, and only the previous frame is compared: a
            // steady drift of 0.4 per frame under a threshold of 0.5 counts as repeated
            // throughout.
            const double largest = std::max({std::fabs(*r.deltaTx), std::fabs(*r.deltaTy), std::fabs(*r.deltaRotation),
                                             std::fabs(*r.deltaScale), *r.deltaPerspective});
            r.isRepeatedTransform = largest < 重复阈值;
        }
        prev = c;
        // Pushed last, because the code above relies on recs.back() being the previous record.
        recs.push_back(std::move(r));
    }

    const std::size_t n = recs.size();
    report.sourceSampleCount = static_cast<int64_t>(n);
    if (n > 0) {
        report.effectiveDuration = std::max(0.0, recs.back().sourcePTS - recs.front().sourcePTS);
        const double dn = static_cast<double>(n);
        report.acceptedRate = static_cast<double>(accepted) / dn;
        report.heldRate = static_cast<double>(held) / dn;
        report.lostRate = static_cast<double>(lost) / dn;
        report.recoveryRate = static_cast<double>(recovery) / dn;
    }
    const auto isLost = [&](std::size_t i) { return recs[i].acceptedState == "Lost"; };

    int64_t comparable = 0, repeated = 0;
    std::vector<double> dTrans, accel, jerk, rotJerk;
    for (std::size_t i = 1; i < n; ++i) {
        if (isLost(i - 1) || isLost(i)) continue;
        ++comparable;
        if (recs[i].isRepeatedTransform) ++repeated;
        if (recs[i].deltaTx && recs[i].deltaTy) dTrans.push_back(std::hypot(*recs[i].deltaTx, *recs[i].deltaTy));
    }
    // A second delta spans three frames and a jerk four, so one lost frame among them rules the
    // value out. Both are differences per frame, not per second.
    for (std::size_t i = 2; i < n; ++i) {
        if (isLost(i) || isLost(i - 1) || isLost(i - 2)) continue;
        if (recs[i].secondDeltaTx && recs[i].secondDeltaTy)
            accel.push_back(std::hypot(*recs[i].secondDeltaTx, *recs[i].secondDeltaTy));
        if (i < 3 || isLost(i - 3)) continue;
        if (recs[i].jerkTx && recs[i].jerkTy) jerk.push_back(std::hypot(*recs[i].jerkTx, *recs[i].jerkTy));
        if (recs[i].jerkRotation) rotJerk.push_back(std::fabs(*recs[i].jerkRotation));
    }
    // Changed transforms per second: 100 comparable pairs, 40 of them repeated, over 2 seconds
    // give 30.
    report.transformEffectiveUpdateRate =
        report.effectiveDuration > 1e-9 ? static_cast<double>(comparable - repeated) / report.effectiveDuration : 0.0;
    report.repeatedTransformRate = static_cast<double>(repeated) / static_cast<double>(std::max<int64_t>(comparable, 1));

    // Splits the frames that are not lost into runs of one repeated transform. The sequence new,
    // repeated, repeated, new, lost, new gives the lengths 3, 1, 1.
    std::vector<int64_t> plateaus;
    int64_t length = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (isLost(i)) {
            if (length >= 1) plateaus.push_back(length);
            length = 0;
        } else if (length == 0) {
            // Starts a run whatever the repeat flag says, since after a lost stretch that flag
            // compares with a lost frame.
            length = 1;
        } else if (recs[i].isRepeatedTransform) {
            ++length;
        } else {
            plateaus.push_back(length);
            length = 1;
        }
    }
    if (length >= 1) plateaus.push_back(length);
    const bool anyKept = !plateaus.empty();
    // Keeps the average from dividing by zero. With no frame kept, the average is 1 and the
    // histogram holds one run of length 1, while the maximum is 0 for empty input.
    if (!anyKept) plateaus = {1};
    report.maxPlateauLength = anyKept ? *std::max_element(plateaus.begin(), plateaus.end()) : (n > 0 ? 1 : 0);
    double sum = 0;
    for (auto p : plateaus) {
        sum += static_cast<double>(p);
        ++report.plateauHistogram[p];
    }
    report.averagePlateauLength = sum / static_cast<double>(plateaus.size());

    report.p95DeltaTranslation = 第95百分位(std::move(dTrans));
    report.p95Acceleration = 第95百分位(std::move(accel));
    report.p95Jerk = 第95百分位(std::move(jerk));
    report.p95RotationJerk = 第95百分位(std::move(rotJerk));
    return report;
}

}  // namespace velmora::稳定帧间连续性诊断器
