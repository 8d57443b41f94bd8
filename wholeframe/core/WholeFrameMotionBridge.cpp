/*
 * Turns point lists into flat float records, hands them to the native corner, flow, similarity and
 * hull entries, and turns the results back into engine values or a thrown readerFailure. Tracking
 * between prepared frames goes through one Work object, which splits the list into groups.
 * trackPrepared runs it to the end within the call, while startTrackPrepared leaves it on a pool
 * and gives the caller a handle to finish later. Groups write separate ranges of shared vectors,
 * so they need no lock, but the flows may be read only once every group is done.
 */
#include "wholeframe/core/WholeFrameMotionBridge.h"

#include <algorithm>

#include "native/vlm_native.h"
#include "wholeframe/core/WholeFrameCoverage.h"
#include "wholeframe/core/WholeFrameError.h"
#include "platform/core/parallel_for.h"

namespace velmora {
namespace {

// Points per task when a frame's points are tracked on several threads.
constexpr int64_t kPointsPerGroup = 8;

// Coordinates narrow from double to float. Entry i stays point i, and flows and mask entries are
// matched to their points by that index alone.
std::vector<WFPoint> toNative(const std::vector<WholeFramePixelPoint>& points) {
    std::vector<WFPoint> out(points.size());
    for (size_t i = 0; i < points.size(); ++i)
        out[i] = WFPoint{static_cast<float>(points[i].x), static_cast<float>(points[i].y), 0.0f};
    return out;
}

WholeFrameCorner toCorner(const WFPoint& p) { return {{p.x, p.y}, static_cast<double>(p.response)}; }

// Hands each row's new corners to the caller; the native side must not see an exception.
struct RowReport {
    // A reference, so the caller's function must outlive the native call that uses this report.
    const WholeFrameMotionBridge::CornersFound& found;
    // How many leading corners of the output have been handed over so far.
    size_t reported = 0;
    std::exception_ptr error;

    // Takes count as a running total, not the size of one row: with 5 already reported, a count of
    // 8 hands over entries 5, 6 and 7, and a second call with 8 hands over nothing.
    static void done(void* context, const WFPoint* accepted, int count) {
        auto& self = *static_cast<RowReport*>(context);
        // After a stored error later rows are ignored. The negative test must come before the
        // cast, which would turn -1 into a huge size.
        if (self.error || count < 0 || static_cast<size_t>(count) <= self.reported) return;
        try {
            std::vector<WholeFrameCorner> rows;
            rows.reserve(static_cast<size_t>(count) - self.reported);
            for (size_t i = self.reported; i < static_cast<size_t>(count); ++i) rows.push_back(toCorner(accepted[i]));
            // Advanced before the callback runs, so corners passed to a callback that throws still
            // count as reported.
            self.reported = static_cast<size_t>(count);
            self.found(std::move(rows));
        } catch (...) {
            // Held until the native call has returned; detectCorners then throws it again.
            self.error = std::current_exception();
        }
    }
};

}  // namespace

// Searches the prepared frame when there is one and the raw pixels otherwise. Only the prepared
// entry takes the row callback, so on the other path nothing is reported early and the caller gets
// the whole list at the end.
std::vector<WholeFrameCorner> WholeFrameMotionBridge::detectCorners(const WholeFrameGrayFrame& frame,
                                                                   const WholeFrameMotionParameters& parameters,
                                                                   const std::vector<WholeFramePixelPoint>& tracked,
                                                                   const CornersFound& found) {
    const int64_t width = frame.frame.geometry.analysisSize.width;
    const int64_t height = frame.frame.geometry.analysisSize.height;
    const int columns = WholeFrameCoverage::gridColumns(width, height);
    const int rows = WholeFrameCoverage::gridRows(width, height);
    const int quota = static_cast<int>(parameters.perCellQuota);
    // Room for a full quota in every cell: 48 cells at the default quota of 16 make 768 records.
    const int capacity = columns * rows * quota;
    std::vector<WFPoint> output(static_cast<size_t>(std::max(capacity, 0)), WFPoint{0, 0, 0});
    const auto existing = toNative(tracked);
    RowReport report{found, 0, nullptr};
    const int result =
        frame.prepared
            ? wf_detect_prepared_grid_corners(frame.prepared.get(), columns, rows, quota, existing.data(),
                                              static_cast<int>(existing.size()), parameters.cornerQuality,
                                              parameters.minDistance, parameters.minCornerResponse, output.data(),
                                              capacity, found ? RowReport::done : nullptr, &report)
            : wf_detect_grid_corners(frame.pixels.data(), static_cast<int>(width), static_cast<int>(height), columns,
                                     rows, quota, existing.data(), static_cast<int>(existing.size()),
                                     parameters.cornerQuality, parameters.minDistance, parameters.minCornerResponse,
                                     output.data(), capacity);
    // Tested ahead of the result, so the callback's own exception reaches the caller even if the
    // native call also returned a negative value.
    if (report.error) std::rethrow_exception(report.error);
    if (result < 0) throw WholeFrameError::readerFailure("独立整画面角点检测失败");
    // Keeps the copy below inside the buffer should the result exceed its capacity.
    const int count = std::min(result, capacity);
    std::vector<WholeFrameCorner> corners;
    corners.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) corners.push_back(toCorner(output[i]));
    // Corners no row reported: the unprepared path, or a stop at the capacity part-way through a row.
    if (found && report.reported < corners.size())
        found(std::vector<WholeFrameCorner>(corners.begin() + static_cast<std::ptrdiff_t>(report.reported),
                                            corners.end()));
    return corners;
}


namespace {

// A zero status leaves the default flow, with no point and no error, in its place, so the list
// keeps the length and order of the input.
std::vector<WholeFrameFlow> toFlows(const std::vector<WFFlow>& output) {
    std::vector<WholeFrameFlow> flows(output.size());
    for (size_t i = 0; i < output.size(); ++i) {
        if (output[i].status != 0) {
            flows[i].point = WholeFramePixelPoint{output[i].x, output[i].y};
            flows[i].error = static_cast<double>(output[i].error);
            flows[i].valid = true;
        }
    }
    return flows;
}

}  // namespace

// One list of points tracked in groups: each group's points forward and, with
// `andBack`, the group's successes back, as a backward pass over the forward
// successes of the whole list would track them.
struct WholeFramePendingTrack::Work {
    // Keep the frames behind the raw pointers below alive. trackPrepared leaves them empty, so
    // there the caller must hold the frames for the whole call.
    std::shared_ptr<const WFPreparedFrame> keepPrevious, keepNext;   // only for a started track
    const WFPreparedFrame* previous = nullptr;
    const WFPreparedFrame* next = nullptr;
    bool andBack = false;
    std::vector<WFPoint> input;
    // back has no entries without andBack. With it, a point lost on the way forward keeps status 0
    // here and so comes out as an invalid backward flow.
    std::vector<WFFlow> output, back;
    int64_t groups = 1, groupSize = 0;
    // One entry per group: -1 until the group has succeeded, then 0.
    std::vector<int> results;
    WorkerPool::Loop loop;   // last: finished before the data above goes

    // Needs at least one point: a grouped empty list would give 0 groups and a division by zero,
    // which is why both callers return early.
    Work(const WFPreparedFrame* from, const WFPreparedFrame* to, const std::vector<WholeFramePixelPoint>& points,
         bool grouped, bool withBack)
        : previous(from), next(to), andBack(withBack), input(toNative(points)),
          output(points.size(), WFFlow{0, 0, 0, 0}), back(withBack ? points.size() : 0, WFFlow{0, 0, 0, 0}) {
        const auto count = static_cast<int64_t>(points.size());
        // Each point is tracked on its own, so groups of points give the flows of the whole list.
        groups = grouped ? (count + kPointsPerGroup - 1) / kPointsPerGroup : 1;
        // Spreads the points evenly instead of leaving a small last group: 20 points give 3 groups
        // of at most 7, that is 7, 7 and 6, not 8, 8 and 4.
        groupSize = (count + groups - 1) / groups;
        results.assign(static_cast<size_t>(groups), -1);
    }

    // Runs on any thread. It touches only its own range of output and back and its own result, and
    // reports failure by leaving that result at -1.
    void track(int64_t g) {
        const auto count = static_cast<int64_t>(input.size());
        const int64_t begin = g * groupSize;
        const int n = static_cast<int>(std::min<int64_t>(groupSize, count - begin));
        // An empty group must still be marked as done, or flows() would take it for a failure.
        if (n <= 0) {
            results[static_cast<size_t>(g)] = 0;
            return;
        }
        // Anything but the full count fails the group.
        if (wf_track_prepared_points(previous, next, input.data() + begin, n, output.data() + begin) != n) return;
        if (!andBack) {
            results[static_cast<size_t>(g)] = 0;
            return;
        }
        std::vector<WFPoint> reached;
        // Index in the whole list of each point in reached. In a group covering 7 to 9 where point
        // 8 is lost, this holds 7 and 9, so the second returned flow goes to back[9].
        std::vector<int64_t> at;
        for (int64_t i = begin; i < begin + n; ++i) {
            const auto& f = output[static_cast<size_t>(i)];
            if (f.status == 0) continue;
            reached.push_back(WFPoint{f.x, f.y, 0.0f});
            at.push_back(i);
        }
        if (!reached.empty()) {
            std::vector<WFFlow> returned(reached.size(), WFFlow{0, 0, 0, 0});
            const int m = static_cast<int>(reached.size());
            // The frames are swapped, and each point starts from where the forward pass left it.
            if (wf_track_prepared_points(next, previous, reached.data(), m, returned.data()) != m) return;
            for (size_t k = 0; k < at.size(); ++k) back[static_cast<size_t>(at[k])] = returned[k];
        }
        results[static_cast<size_t>(g)] = 0;
    }

    // Call only after all groups have ended. One failed group fails the whole list, so no partial
    // flows are returned.
    WholeFrameRoundTrip flows() const {
        for (int r : results)
            if (r != 0) throw WholeFrameError::readerFailure("独立整画面光流失败");
        return {toFlows(output), toFlows(back)};
    }
};

// These four are defined here because the unique_ptr can only destroy a Work whose full definition
// is visible.
WholeFramePendingTrack::WholeFramePendingTrack() = default;
WholeFramePendingTrack::WholeFramePendingTrack(WholeFramePendingTrack&&) noexcept = default;
WholeFramePendingTrack& WholeFramePendingTrack::operator=(WholeFramePendingTrack&&) noexcept = default;
WholeFramePendingTrack::~WholeFramePendingTrack() = default;

// Takes the work out of the handle, so a second call, like a call on a handle with no points,
// returns an empty round trip. The work is released on return even when flows() throws.
WholeFrameRoundTrip WholeFramePendingTrack::finish() {
    if (!work_) return {};
    const auto work = std::move(work_);
    work->loop.finish();
    return work->flows();
}

WholeFramePendingTrack WholeFrameMotionBridge::startTrackPrepared(std::shared_ptr<const WFPreparedFrame> previous,
                                                                  std::shared_ptr<const WFPreparedFrame> next,
                                                                  const std::vector<WholeFramePixelPoint>& points,
                                                                  WorkerPool& pool, bool background) {
    WholeFramePendingTrack pending;
    if (points.empty()) return pending;
    // The raw pointers are taken here, before the shared pointers are moved from below.
    pending.work_ = std::make_unique<WholeFramePendingTrack::Work>(previous.get(), next.get(), points, true, true);
    // Refers to the heap object, not the handle, so the loop's reference stays valid when the
    // handle is moved.
    auto& work = *pending.work_;
    work.keepPrevious = std::move(previous);
    work.keepNext = std::move(next);
    // Started last, since helpers may call track at once and need everything else in place.
    work.loop = pool.start(work.groups, [&work](int64_t g) { work.track(g); }, 0, background);
    return pending;
}

// Without a pool, or with at most 8 points, there is one group and it runs on the calling thread.
WholeFrameRoundTrip WholeFrameMotionBridge::trackPrepared(const WFPreparedFrame* previous, const WFPreparedFrame* next,
                                                         const std::vector<WholeFramePixelPoint>& points,
                                                         WorkerPool* pool, bool andBack) {
    if (points.empty()) return {};
    WholeFramePendingTrack::Work work(previous, next, points, pool != nullptr, andBack);
    // More than one group implies a pool, because only a non-null pool turns grouping on.
    if (work.groups > 1) {
        pool->parallelFor(work.groups, [&work](int64_t g) { work.track(g); });
    } else {
        work.track(0);
    }
    return work.flows();
}

std::vector<WholeFrameFlow> WholeFrameMotionBridge::trackPoints(const WholeFrameGrayFrame& previous,
                                                               const WholeFrameGrayFrame& next,
                                                               const std::vector<WholeFramePixelPoint>& points,
                                                               WorkerPool* pool) {
    if (points.empty()) return {};
    // Both frames must be prepared; if either is not, the whole list is tracked from pixels in one
    // call and the pool goes unused.
    if (previous.prepared && next.prepared)
        return trackPrepared(previous.prepared.get(), next.prepared.get(), points, pool).forward;
    const auto input = toNative(points);
    std::vector<WFFlow> output(points.size(), WFFlow{0, 0, 0, 0});
    const int count = static_cast<int>(points.size());
    // Only the size of previous is passed, so next must have the same dimensions.
    const int result = wf_track_points(previous.pixels.data(), next.pixels.data(), previous.width(), previous.height(),
                                       input.data(), count, output.data());
    if (result != count) throw WholeFrameError::readerFailure("独立整画面光流失败");
    return toFlows(output);
}

// Pairs are matched by index. Finding no fit is an ordinary result here, not an exception.
std::optional<WholeFrameFit> WholeFrameMotionBridge::estimateSimilarity(const std::vector<WholeFramePixelPoint>& from,
                                                                       const std::vector<WholeFramePixelPoint>& to,
                                                                       double threshold) {
    if (from.size() < 3 || from.size() != to.size()) return std::nullopt;
    std::array<double, 9> m{};
    std::vector<uint8_t> mask(from.size(), 0);
    const auto src = toNative(from);
    const auto dst = toNative(to);
    if (wf_estimate_similarity(src.data(), dst.data(), static_cast<int>(from.size()), m.data(), mask.data(),
                               threshold) == 0)
        return std::nullopt;
    // The matrix constructor throws invalidMatrix if an element is not finite, so a reported fit
    // can still end in an exception.
    WholeFrameFit fit{WholeFrameMatrix(m), std::vector<bool>(mask.size())};
    for (size_t i = 0; i < mask.size(); ++i) fit.mask[i] = mask[i] != 0;
    return fit;
}

// Checks nothing itself; the 0 for invalid input comes from the native entry.
double WholeFrameMotionBridge::hullCoverage(const std::vector<WholeFramePixelPoint>& points, int64_t width,
                                            int64_t height) {
    const auto input = toNative(points);
    return wf_hull_coverage(input.data(), static_cast<int>(input.size()), static_cast<int>(width),
                            static_cast<int>(height));
}

}  // namespace velmora
