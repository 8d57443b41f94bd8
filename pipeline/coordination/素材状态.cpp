/*
 * Stores the materials by value and finds them by id, turning the id into a list index that holds
 * only until the list changes. Most edits take that index, change a copy and hand it to 写回, which
 * replaces the entry and notifies. Edits of the current material go through 编辑当前, and those that
 * alter a segment then drop the single-segment export binding resting on it. Some paths stamp the
 * time in a separate step, which notifies a second time.
 */
#include "pipeline/coordination/素材状态.h"

#include <algorithm>

namespace velmora {

std::optional<size_t> 素材状态::索引(const Uuid& id) const {
    for (size_t i = 0; i < 素材列表_.size(); ++i)
        if (素材列表_[i].id == id) return i;
    return std::nullopt;
}

std::optional<素材模型> 素材状态::当前素材() const {
    if (auto i = 当前素材索引()) return 素材列表_[*i];
    return std::nullopt;
}

std::optional<size_t> 素材状态::当前素材索引() const {
    return 当前素材ID_ ? 索引(*当前素材ID_) : std::nullopt;
}

std::optional<素材模型> 素材状态::查找素材(const Uuid& id) const {
    if (auto i = 索引(id)) return 素材列表_[*i];
    return std::nullopt;
}

// Takes an index, not an id, so the list must not have gained or lost entries since the lookup.
void 素材状态::写回(size_t i, 素材模型 m) {
    素材列表_[i] = std::move(m);
    notifier_.notify(素材列表字段);
}

// Changes the stored entry in place and notifies by itself; after 写回, observers therefore get one
// notification with the old time and one with the new.
void 素材状态::盖更新时间(size_t i) {
    素材列表_[i].更新时间 = 当前日期();
    notifier_.notify(素材列表字段);
}

void 素材状态::设置当前(std::optional<Uuid> id) {
    当前素材ID_ = id;
    notifier_.notify(当前素材ID字段);
}

void 素材状态::添加素材(const std::vector<素材模型>& 素材) {
    std::vector<素材模型> kept;
    for (const auto& m : 素材) {
        const bool listed = std::any_of(素材列表_.begin(), 素材列表_.end(),
                                        [&](const 素材模型& o) { return o.文件URL == m.文件URL; });
        if (!listed) kept.push_back(m);
    }
    if (kept.empty()) return;
    // Read before the loop below moves the materials out of kept.
    const Uuid first = kept.front().id;
    for (auto& m : kept) 素材列表_.push_back(std::move(m));
    // The list is announced before the selection, so whoever reacts to the new current id can
    // already find its material.
    notifier_.notify(素材列表字段);
    if (!当前素材ID_) 设置当前(first);
}

void 素材状态::添加素材URL(const std::vector<std::filesystem::path>& urls) {
    std::vector<素材模型> made;
    for (const auto& url : urls) {
        素材模型 m(url);
        m.稳定构图偏移 = 目标稳定构图偏移::默认;
        made.push_back(std::move(m));
    }
    添加素材(made);
}

void 素材状态::选择素材(const Uuid& id) {
    if (索引(id)) 设置当前(id);
}

素材移除操作结果 素材状态::移除素材(const Uuid& id, bool 已确认) {
    const auto i = 索引(id);
    if (!i) return 素材移除操作结果::素材不存在;
    // Without confirmation, a material with stabilization settings is only remembered as pending
    // and stays listed; 确认移除素材 later repeats the call with the flag set.
    if (素材列表_[*i].含稳定设置() && !已确认) {
        待确认移除素材ID_ = id;
        notifier_.notify(待确认移除素材ID字段);
        return 素材移除操作结果::需要确认;
    }
    待确认移除素材ID_.reset();
    notifier_.notify(待确认移除素材ID字段);
    素材列表_.erase(素材列表_.begin() + static_cast<std::ptrdiff_t>(*i));
    notifier_.notify(素材列表字段);
    if (当前素材ID_ == id) {
        // After the erase, the same index holds the following material. Removing the current B
        // from A, B, C leaves C at index 1, which becomes current; removing a current C finds
        // nothing at index 2 and falls back to B.
        if (*i < 素材列表_.size()) 设置当前(素材列表_[*i].id);
        else if (!素材列表_.empty()) 设置当前(素材列表_.back().id);
        else 设置当前(std::nullopt);
    }
    return 素材移除操作结果::已移除;
}

素材移除操作结果 素材状态::确认移除素材() {
    if (!待确认移除素材ID_) return 素材移除操作结果::素材不存在;
    return 移除素材(*待确认移除素材ID_, true);
}

void 素材状态::取消待确认移除() {
    待确认移除素材ID_.reset();
    notifier_.notify(待确认移除素材ID字段);
}

void 素材状态::清空() {
    素材列表_.clear();
    notifier_.notify(素材列表字段);
    设置当前(std::nullopt);
    待确认移除素材ID_.reset();
    notifier_.notify(待确认移除素材ID字段);
}

bool 素材状态::重置素材(const Uuid& id) {
    const auto i = 索引(id);
    if (!i) return false;
    素材模型 copy = 素材列表_[*i];
    if (copy.重置稳定设置()) 写回(*i, std::move(copy));
    return true;
}

// The callback runs between the lookup and the write, so it must not add or remove materials here;
// the index could then name another material or lie past the end. The time is stamped even when
// the callback changes nothing.
void 素材状态::更新素材(const Uuid& id, const std::function<void(素材模型&)>& 修改) {
    const auto i = 索引(id);
    if (!i) return;
    素材模型 copy = 素材列表_[*i];
    修改(copy);
    写回(*i, std::move(copy));
    盖更新时间(*i);
}

void 素材状态::设置稳定模式(const Uuid& id, 稳定模式 模式) {
    更新素材(id, [&](素材模型& m) { m.稳定模式 = 模式; });
}

void 素材状态::设置缩略图状态(const Uuid& id, 缩略图状态 状态) {
    更新素材(id, [&](素材模型& m) { m.缩略图状态 = 状态; });
}

void 素材状态::设置当前任务状态(const Uuid& id, 任务状态 状态) {
    更新素材(id, [&](素材模型& m) { m.当前任务状态 = 状态; });
}

void 素材状态::设置片段跟踪状态(跟踪片段状态 状态, const Uuid& 素材ID, const Uuid& 片段ID) {
    const auto i = 索引(素材ID);
    if (!i) return;
    auto& segments = 素材列表_[*i].跟踪片段数组;
    const auto s = std::find_if(segments.begin(), segments.end(), [&](const 跟踪片段模型& x) { return x.id == 片段ID; });
    // Leaves before any copy is made, so an unknown segment causes neither a notification nor a
    // new time.
    if (s == segments.end()) return;
    素材模型 copy = 素材列表_[*i];
    // The iterator belongs to the stored segments, not to the copy, so its position is carried
    // over as an index.
    copy.跟踪片段数组[static_cast<size_t>(s - segments.begin())].跟踪状态 = 状态;
    写回(*i, std::move(copy));
    盖更新时间(*i);
}

void 素材状态::设置当前素材片段跟踪状态(跟踪片段状态 状态, const Uuid& 片段ID) {
    if (当前素材ID_) 设置片段跟踪状态(状态, *当前素材ID_, 片段ID);
}

void 素材状态::保存跟踪结果(const 跟踪结果& 结果) {
    const auto i = 索引(结果.素材ID());
    if (!i) return;
    // The result, segment status, task status and time all change in one copy, so observers see
    // them arrive together in a single notification.
    素材模型 copy = 素材列表_[*i];
    auto s = std::find_if(copy.跟踪片段数组.begin(), copy.跟踪片段数组.end(),
                          [&](const 跟踪片段模型& x) { return x.id == 结果.片段ID(); });
    if (s == copy.跟踪片段数组.end()) return;
    s->跟踪结果 = 结果;
    s->跟踪结果引用 = 结果.引擎标识();
    s->跟踪状态 = 跟踪片段状态::completed;
    copy.当前任务状态 = 任务状态::trackingCompleted;
    copy.更新时间 = 当前日期();
    写回(*i, std::move(copy));
}

// Binds only a segment that is ready to export: the material is in single-segment target mode and
// the segment holds a complete result with frames. Anything else returns silently and leaves an
// earlier binding in place.
void 素材状态::绑定单段正式导出目标(const Uuid& 素材ID, const Uuid& 片段ID) {
    const auto i = 索引(素材ID);
    if (!i) return;
    const 素材模型& m = 素材列表_[*i];
    if (m.稳定模式 != 稳定模式::target || m.目标稳定子模式 != 目标稳定子模式::singleSegment) return;
    const auto s = std::find_if(m.跟踪片段数组.begin(), m.跟踪片段数组.end(),
                                [&](const 跟踪片段模型& x) { return x.id == 片段ID; });
    if (s == m.跟踪片段数组.end() || !s->跟踪结果) return;
    const auto& r = *s->跟踪结果;
    // The ids inside the result are compared too, so one produced for another material or segment
    // is never bound.
    if (!r.是否完整() || r.帧结果数组().empty() || r.素材ID() != 素材ID || r.片段ID() != 片段ID) return;
    素材模型 copy = m;
    copy.正式单段导出目标 = 单段正式导出目标{素材ID, 片段ID};
    copy.更新时间 = 当前日期();
    写回(*i, std::move(copy));
}

void 素材状态::绑定多段正式导出目标(const Uuid& 素材ID, const std::optional<std::vector<Uuid>>& 期望排序片段ID) {
    const auto i = 索引(素材ID);
    if (!i) return;
    const auto resolved = 素材列表_[*i].生成多段正式导出解析结果();
    if (!resolved) return;
    // Vector equality includes the order, so an expected A, B does not match a resolved B, A, and
    // nothing is bound. Without an expectation the resolved order is taken as it is.
    if (期望排序片段ID && *期望排序片段ID != resolved->目标.排序片段ID数组) return;
    素材模型 copy = 素材列表_[*i];
    copy.正式多段导出目标 = resolved->目标;
    copy.更新时间 = 当前日期();
    写回(*i, std::move(copy));
}

时间线范围操作结果 素材状态::设置目标稳定子模式(const Uuid& 素材ID, 目标稳定子模式 子模式, bool 已确认) {
    const auto i = 索引(素材ID);
    if (!i) return 时间线范围操作结果::失败(时间线范围错误::片段不存在);
    素材模型 copy = 素材列表_[*i];
    const auto result = 时间线范围管理服务::切换目标稳定子模式(copy, 子模式, 已确认);
    if (!result.是否成功()) return result;
    写回(*i, std::move(copy));
    // Taken after 写回, so it refers to the switched material. The export binding of the mode not
    // chosen is dropped here, and the notification in 盖更新时间 announces that.
    auto& m = 素材列表_[*i];
    if (子模式 == 目标稳定子模式::multipleSegments && m.正式单段导出目标) {
        m.正式单段导出目标.reset();
        盖更新时间(*i);
    } else if (子模式 == 目标稳定子模式::singleSegment && m.正式多段导出目标) {
        m.正式多段导出目标.reset();
        盖更新时间(*i);
    }
    return result;
}

// Shared by the range and box edits; their result types need only offer 是否成功. With no current
// material the edit is never called and the caller's own failure value comes back. No time is
// stamped here.
template <class Result, class Edit>
Result 素材状态::编辑当前(Result 无当前, Edit&& edit) {
    const auto i = 当前素材索引();
    if (!i) return 无当前;
    素材模型 copy = 素材列表_[*i];
    Result result = edit(copy);
    if (!result.是否成功()) return result;
    写回(*i, std::move(copy));
    return result;
}

namespace {
const 时间线范围操作结果 kNoRange = 时间线范围操作结果::失败(时间线范围错误::片段不存在);
const 目标框操作结果 kNoBox = 目标框操作结果::失败(目标框错误::片段不存在);
}  // namespace

时间线范围操作结果 素材状态::创建跟踪范围(double 入点, double 出点) {
    auto r = 编辑当前(kNoRange, [&](素材模型& m) { return 时间线范围管理服务::创建范围(m, 入点, 出点); });
    if (r.是否成功()) {
        const auto current = 当前素材();
        // A new range in single-segment mode drops the binding whichever segment it names, hence
        // no id. The material is fetched again after the edit, so the mode read is the stored one.
        if (current && current->目标稳定子模式 == 目标稳定子模式::singleSegment) 清除单段正式导出目标(std::nullopt);
    }
    return r;
}

时间线范围操作结果 素材状态::选择跟踪范围(const Uuid& 片段ID) {
    return 编辑当前(kNoRange, [&](素材模型& m) { return 时间线范围管理服务::选择片段(m, 片段ID); });
}

void 素材状态::取消选择跟踪范围() {
    const auto i = 当前素材索引();
    if (!i) return;
    素材模型 copy = 素材列表_[*i];
    时间线范围管理服务::取消选择(copy);
    写回(*i, std::move(copy));
}

时间线范围操作结果 素材状态::调整跟踪范围(const Uuid& 片段ID, double 入点, double 出点) {
    auto r = 编辑当前(kNoRange, [&](素材模型& m) { return 时间线范围管理服务::调整范围(m, 片段ID, 入点, 出点); });
    // Cleared only after success, and only if the binding names this segment; adjusting another
    // segment keeps it.
    if (r.是否成功()) 清除单段正式导出目标(片段ID);
    return r;
}

时间线范围操作结果 素材状态::移动跟踪范围(const Uuid& 片段ID, double 新开始) {
    auto r = 编辑当前(kNoRange, [&](素材模型& m) { return 时间线范围管理服务::移动范围(m, 片段ID, 新开始); });
    if (r.是否成功()) 清除单段正式导出目标(片段ID);
    return r;
}

时间线范围操作结果 素材状态::删除跟踪范围(const Uuid& 片段ID) {
    auto r = 编辑当前(kNoRange, [&](素材模型& m) { return 时间线范围管理服务::删除范围(m, 片段ID); });
    if (r.是否成功()) 清除单段正式导出目标(片段ID);
    return r;
}

时间线范围操作结果 素材状态::删除当前激活跟踪范围() {
    // The loop walks a copy, which keeps the id passed on valid while 删除跟踪范围 replaces the stored
    // material.
    const auto current = 当前素材();
    if (!current) return kNoRange;
    for (const auto& s : current->跟踪片段数组)
        if (s.是否当前激活) return 删除跟踪范围(s.id);
    return kNoRange;
}

目标框操作结果 素材状态::设置目标框(std::optional<Uuid> 片段ID, double x, double y, double 宽度, double 高度,
                                    double 初始化时间) {
    auto r = 编辑当前(kNoBox, [&](素材模型& m) {
        // Built inside the edit so that an invalid rectangle leaves by the same failure path, with
        // nothing written.
        const auto box = 目标框管理服务::由矩形构建目标框(x, y, 宽度, 高度);
        if (!box) return 目标框操作结果::失败(目标框错误::目标框无效);
        return 目标框管理服务::设置目标框(m, 片段ID, *box, 初始化时间);
    });
    // Without a segment id no segment was named, so the export binding stays.
    if (r.是否成功() && 片段ID) 清除单段正式导出目标(片段ID);
    return r;
}

目标框操作结果 素材状态::删除目标框(std::optional<Uuid> 片段ID) {
    auto r = 编辑当前(kNoBox, [&](素材模型& m) {
        return 片段ID ? 目标框管理服务::删除片段目标框(m, *片段ID) : 目标框管理服务::删除待绑定目标框(m);
    });
    if (r.是否成功() && 片段ID) 清除单段正式导出目标(片段ID);
    return r;
}

void 素材状态::绑定待绑定目标框() {
    const auto i = 当前素材索引();
    if (!i) return;
    const 素材模型& m = 素材列表_[*i];
    if (!m.待绑定目标初始化) return;
    const double t = m.待绑定目标初始化->初始化时间;
    const auto s = std::find_if(m.跟踪片段数组.begin(), m.跟踪片段数组.end(),
                                [&](const 跟踪片段模型& x) { return x.开始时间 <= t && t <= x.结束时间; });
    if (s == m.跟踪片段数组.end()) return;
    素材模型 copy = m;
    目标框管理服务::绑定待绑定目标框(copy, s->id);
    写回(*i, std::move(copy));
}

// Without an id any single-segment binding of the current material goes; with one, only a binding
// to that segment.
void 素材状态::清除单段正式导出目标(std::optional<Uuid> 片段ID) {
    const auto i = 当前素材索引();
    if (!i) return;
    auto& m = 素材列表_[*i];
    if (!m.正式单段导出目标 || (片段ID && *片段ID != m.正式单段导出目标->片段ID)) return;
    m.正式单段导出目标.reset();
    notifier_.notify(素材列表字段);
    盖更新时间(*i);
}

void 素材状态::清除多段正式导出目标() {
    const auto i = 当前素材索引();
    if (!i || !素材列表_[*i].正式多段导出目标) return;
    素材列表_[*i].正式多段导出目标.reset();
    notifier_.notify(素材列表字段);
    盖更新时间(*i);
}

}  // namespace velmora
