/*
 * Ties the timeline's layers to the material, player, whole-frame and tracking objects. Their
 * change signals lead to 状态已变, which gives the player the clip's length, resets the playhead for a
 * new material, hands over a changed preview policy and then notifies the views. In the other
 * direction, the action sets built here turn presses, drags and keys into calls on those objects.
 * Times here are stored times that begin at 时间线起点, while the whole-frame session counts from the
 * first picture, so its ranges are shifted on the way in and out.
 */
#include "ui/timeline/单时间线控制器.h"

#include <cmath>

#include "pipeline/coordination/素材状态.h"
#include "tracking/session/跟踪会话.h"
#include "ui/preview/state/播放器状态.h"
#include "ui/preview/state/目标框交互状态.h"
#include "wholeframe/session/WholeFrame正式分析会话.h"

namespace velmora {

单时间线控制器::单时间线控制器(素材状态& 素材, 播放器状态& 播放器, WholeFrame正式分析会话* 整画面,
                               目标框交互状态& 目标框编辑, 跟踪会话* 跟踪)
    : 素材_(素材), 播放器_(播放器), 整画面_(整画面), 目标框编辑_(目标框编辑), 跟踪_(跟踪) {
    const auto changed = [this](int) { 状态已变(); };
    QObject::connect(&素材_.notifier(), &Notifier::changed, &连接上下文_, changed);
    // Only two player fields matter here. Other player changes, the playhead's among them, pass
    // without a refresh of the track.
    QObject::connect(&播放器_.notifier(), &Notifier::changed, &连接上下文_, [this](int field) {
        if (field == 播放器状态::当前素材ID字段) 交给播放器素材时长();
        if (field == 播放器状态::总时长字段) 状态已变();
    });
    // Progress reports of an analysis or a tracking run change nothing the
    // track shows; only their states, ranges, plans and the preview lock do.
    if (整画面_)
        QObject::connect(&整画面_->notifier(), &Notifier::changed, &连接上下文_, [this](int field) {
            if (field == int(WholeFrame正式分析会话::字段::progress)) return;
        核对重新分析提示();
        状态已变();
        });
    if (跟踪_)
        QObject::connect(&跟踪_->通知器(), &Notifier::changed, &连接上下文_, [this](int) {
            // Compared with the value 状态已变 stored last, so tracking reports that leave the lock as
            // it was stop here.
            if (交互已锁定() != 上次交互锁定_) 状态已变();
        });
    交给播放器素材时长();
    // Recorded without a notification, so the first signal is measured against the state at
    // construction and does not reset the playhead of a material that was already current.
    const auto m = 当前素材();
    上次素材ID_ = m ? std::optional<Uuid>(m->id) : std::nullopt;
    上次策略_ = 当前预览策略();
    上次交互锁定_ = 交互已锁定();
    播放器_.更新主工作区预览策略(上次策略_);
}

单时间线控制器::~单时间线控制器() = default;

void 单时间线控制器::交给播放器素材时长() {
    if (const auto m = 当前素材()) 播放器_.采用素材时长(m->id, m->时长, m->起始时间);
}

void 单时间线控制器::状态已变() {
    交给播放器素材时长();
    上次交互锁定_ = 交互已锁定();
    const auto m = 当前素材();
    const auto id = m ? std::optional<Uuid>(m->id) : std::nullopt;
    // A switch of material, also to or from none, puts the playhead at the new origin and drops
    // the old feedback. The id is stored before the calls, so a nested run would find nothing new.
    if (id != 上次素材ID_) {
        上次素材ID_ = id;
        播放器_.设置当前播放头(时间线播放头(0, 时间线起点()));
        设置反馈(std::nullopt);
    }
    const auto policy = 当前预览策略();
    if (policy != 上次策略_) {
        上次策略_ = policy;
        播放器_.更新主工作区预览策略(policy);
    }
    // Comes last because the views answer by reading 已应用预览策略 and 范围编辑已锁定, which would still give
    // the old policy before the step above.
    notifier_.notify(内容字段);
}

std::optional<素材模型> 单时间线控制器::当前素材() const { return 素材_.当前素材(); }

时间线范围呈现路由 单时间线控制器::路由() const {
    const auto m = 当前素材();
    return 时间线范围呈现::路由(m ? std::optional<稳定模式>(m->稳定模式) : std::nullopt);
}

double 单时间线控制器::时间线时长() const {
    const auto m = 当前素材();
    return 时间线规则::绘制时长(播放器_.总时长(), m ? m->时长 : std::nullopt);
}

std::optional<double> 单时间线控制器::交互时长() const {
    const auto m = 当前素材();
    return 时间线规则::交互时长(播放器_.总时长(), m ? m->时长 : std::nullopt);
}

double 单时间线控制器::时间线起点() const {
    const auto m = 当前素材();
    // A missing or non-finite start counts as 0, so no NaN or infinity enters the sums built on
    // the origin.
    return m && m->起始时间 && std::isfinite(*m->起始时间) ? *m->起始时间 : 0.0;
}

// Empty without a material, without a timeline from origin and duration, or in disabled mode. The
// target policy is built from the material itself, the global one from the range in stored times
// and the identity of the current plan, if there is one.
std::optional<主工作区预览策略> 单时间线控制器::当前预览策略() const {
    const auto m = 当前素材();
    if (!m) return std::nullopt;
    const auto d = 素材时间线::由(时间线起点(), 交互时长());
    if (!d) return std::nullopt;
    switch (m->稳定模式) {
        case 稳定模式::disabled: return std::nullopt;
        case 稳定模式::target: return 主工作区预览策略::目标稳定策略(*m, *d);
        case 稳定模式::global: break;
    }
    std::optional<WholeFrameCropPlanIdentity> plan;
    if (整画面_)
        if (auto p = 整画面_->currentPlan(m->id, m->文件URL)) plan = p->identity;
    return 主工作区预览策略::整画面策略(m->id, 整画面范围(), plan, *d);
}

std::optional<WholeFrameStabilityRangeSelection> 单时间线控制器::整画面范围() const {
    const auto m = 当前素材();
    if (!m || !整画面_) return std::nullopt;
    auto selection = 整画面_->rangeSelection(m->id);
    // The session counts from the first picture; the track, the policy and
    // the player work in stored times.
    if (selection) {
        // With an origin of 10 s, a session range of 2 to 5 s becomes 12 to 15 s.
        selection->startSeconds += 时间线起点();
        selection->endSeconds += 时间线起点();
    }
    return selection;
}

bool 单时间线控制器::交互已锁定() const { return 跟踪_ && 跟踪_->正在显示跟踪预览(); }

// Reads the stored policy rather than deriving a new one, so the lock agrees with what the player
// was given. Without a policy nothing is locked.
bool 单时间线控制器::范围编辑已锁定() const { return 上次策略_ && 上次策略_->已锁定; }

double 单时间线控制器::播放头时间() const { return 播放器_.当前播放头().当前时间; }

void 单时间线控制器::设置反馈(std::optional<std::string> text) {
    // Equal text ends here, which lets 设置播放头 clear the line on each step of a drag without a
    // notification each time.
    if (text == 反馈文本_) return;
    反馈文本_ = std::move(text);
    notifier_.notify(反馈字段);
}

void 单时间线控制器::显示范围操作反馈(const 时间线范围操作结果& r) { 设置反馈(时间线规则::范围操作反馈(r)); }

void 单时间线控制器::提示时长不可用() { 设置反馈(std::string(时间线规则::等待时长消息)); }

void 单时间线控制器::开始时间线交互() {
    目标框编辑_.取消选择();
    播放器_.按策略暂停();
}

void 单时间线控制器::设置播放头(double t) {
    播放器_.按策略实时定位(t);
    设置反馈(std::nullopt);
}

时间线交互逻辑::配置 单时间线控制器::目标配置() const {
    时间线交互逻辑::配置 c;
    c.素材 = 当前素材();
    c.总时长 = 交互时长();
    c.起点 = 时间线起点();
    c.交互已锁定 = 交互已锁定();
    c.允许范围选择 = 时间线范围呈现::允许范围选择(路由());
    c.范围编辑已锁定 = 范围编辑已锁定();
    return c;
}

时间线交互逻辑::动作集 单时间线控制器::目标动作() {
    时间线交互逻辑::动作集 a;
    // These callbacks capture this, so whoever holds the set must not call them once the
    // controller is gone.
    a.读取播放头时间 = [this] { return 播放头时间(); };
    a.开始时间线交互 = [this] { 开始时间线交互(); };
    a.设置播放头 = [this](double t) { 设置播放头(t); };
    a.精确定位播放头 = [this](double t) { 播放器_.按策略定位(true, t); };
    a.选择片段 = [this](const Uuid& id) { 选择片段并定位(id); };
    a.取消选择 = [this] { 素材_.取消选择跟踪范围(); };
    // The interaction logic reports the returned result once more through 操作反馈; the text is then
    // already set and 设置反馈 does nothing.
    a.创建范围 = [this](double in, double out) {
        const auto r = 素材_.创建跟踪范围(in, out);
        显示范围操作反馈(r);
        return r;
    };
    a.调整范围 = [this](const Uuid& id, double in, double out) {
        const auto r = 素材_.调整跟踪范围(id, in, out);
        显示范围操作反馈(r);
        return r;
    };
    a.删除范围 = [this](const Uuid& id) {
        const auto r = 素材_.删除跟踪范围(id);
        显示范围操作反馈(r);
        return r;
    };
    a.开始范围编辑 = [this] { 播放器_.重置中点定位(); };
    a.范围编辑完成 = [this] { 定位选中区间中点(); };
    a.手动定位播放头 = [this] { 标记手动定位(); };
    a.操作反馈 = [this](const 时间线范围操作结果& r) { 显示范围操作反馈(r); };
    a.时长不可用 = [this] { 提示时长不可用(); };
    return a;
}

整画面范围交互逻辑::配置 单时间线控制器::整画面配置() const {
    整画面范围交互逻辑::配置 c;
    c.selection = 整画面范围();
    c.duration = 交互时长();
    c.start = 时间线起点();
    c.interactionLocked = 交互已锁定();
    c.rangeEditingLocked = 范围编辑已锁定();
    return c;
}

整画面范围交互逻辑::动作集 单时间线控制器::整画面动作() {
    整画面范围交互逻辑::动作集 a;
    a.readPlayhead = [this] { return 播放头时间(); };
    a.beginInteraction = [this] { 开始时间线交互(); };
    a.setPlayhead = [this](double t) { 设置播放头(t); };
    a.seekPrecisely = [this](double t) { 播放器_.按策略定位(true, t); };
    a.setSelection = [this](double s, double e) { 设置整画面范围(s, e); };
    a.clearSelection = [this] { 清除整画面范围(); };
    a.durationUnavailable = [this] { 提示时长不可用(); };
    return a;
}

// Selects first, then reads the material again and seeks to the clip's initialization time if it
// has one. An id that is not found still gives the selection's feedback but moves nothing.
void 单时间线控制器::选择片段并定位(const Uuid& 片段ID) {
    显示范围操作反馈(素材_.选择跟踪范围(片段ID));
    const auto m = 当前素材();
    if (!m) return;
    for (const auto& s : m->跟踪片段数组)
        if (s.id == 片段ID) {
            if (s.初始化时间) 播放器_.按策略定位(true, *s.初始化时间);
            return;
        }
}

// Runs after a range edit has succeeded and reads the material anew, so the midpoint belongs to
// the edited in and out points.
void 单时间线控制器::定位选中区间中点() {
    const auto m = 当前素材();
    if (!m || m->稳定模式 != 稳定模式::target) return;
    if (const auto r = 目标区间中点定位计算器::选中区间(m->跟踪片段数组))
        播放器_.定位到目标区间中点(*m, r->入点, r->出点);
}

void 单时间线控制器::标记手动定位() {
    const auto m = 当前素材();
    if (m && m->稳定模式 == 稳定模式::target) 播放器_.标记手动定位();
}

void 单时间线控制器::设置整画面范围(double 开始, double 结束) {
    const auto m = 当前素材();
    if (!m || m->稳定模式 != 稳定模式::global || !整画面_) return;
    const auto d = 交互时长();
    if (!d) return;
    try {
        // The session's ranges count from the first picture, so the origin comes off both ends;
        // 整画面范围 adds it again.
        const double origin = 时间线起点();
        const auto selection =
            WholeFrameStabilityRangeService::makeSelection(开始 - origin, 结束 - origin, *d, m->帧率, Uuid::generate());
        // When the session answers false, the feedback stays as it is and no new analysis is asked
        // for.
        if (整画面_->setRangeSelection(m->id, selection)) 提示重新分析(m->id, "稳定范围已更改，请重新分析");
    } catch (const WholeFrameStabilityRangeError& e) {
        switch (e.kind()) {
            case WholeFrameStabilityRangeError::Case::invalidDuration: 提示时长不可用(); break;
            case WholeFrameStabilityRangeError::Case::tooShort: 设置反馈(std::string("稳定范围太短，请拖动至少几帧")); break;
            default: 设置反馈(std::string("稳定范围无效")); break;
        }
    }
}

void 单时间线控制器::清除整画面范围() {
    const auto m = 当前素材();
    if (!m || m->稳定模式 != 稳定模式::global || !整画面_) return;
    if (整画面_->setRangeSelection(m->id, std::nullopt)) 提示重新分析(m->id, "已恢复默认整段范围，请重新分析");
}

// Keeps the current success token beside the text, so 核对重新分析提示 can tell a later result from the
// one that already stood. A missing token is kept as none, which makes a first success count as a
// change. Both callers have checked 整画面_, which is used here without a test.
void 单时间线控制器::提示重新分析(const Uuid& 素材ID, const char* text) {
    设置反馈(std::string(text));
    const auto token = 整画面_->成功分析令牌().find(素材ID);
    待重新分析_ = 待重新分析{素材ID, std::string(text),
                              token != 整画面_->成功分析令牌().end() ? std::optional<Uuid>(token->second) : std::nullopt,
                              false};
}

void 单时间线控制器::核对重新分析提示() {
    if (!待重新分析_ || !整画面_) return;
    auto& w = *待重新分析_;
    if (反馈文本_ != w.文本) {
        // Replaced or cleared since: nothing left to take back.
        待重新分析_.reset();
        return;
    }
    // The hint asks for an analysis; it goes once one has run to its end
    // (a new result, or a failure that the status line shows).
    const auto status = 整画面_->status(w.素材ID);
    if (status == WholeFrame正式分析状态::分析中) w.已开始 = true;
    const auto token = 整画面_->成功分析令牌().find(w.素材ID);
    const auto now = token != 整画面_->成功分析令牌().end() ? std::optional<Uuid>(token->second) : std::nullopt;
    // A changed token ends the hint even if the run itself was not seen. A failure ends it only
    // after 分析中 was seen, since that status may date from before the range change.
    if (now != w.令牌 || (w.已开始 && status == WholeFrame正式分析状态::失败)) {
        // w refers into this optional and must not be used after the reset.
        待重新分析_.reset();
        设置反馈(std::nullopt);
    }
}

void 单时间线控制器::点击初始化标记(const 初始化标记数据& 标记) {
    // Without a clip id the marker selects the target still waiting to be bound. Otherwise clip
    // and target box are selected together, and the selection's result is dropped because the
    // feedback is cleared below anyway.
    if (!标记.片段ID) {
        目标框编辑_.选中待绑定目标();
    } else {
        (void)素材_.选择跟踪范围(*标记.片段ID);
        目标框编辑_.选中目标框(*标记.片段ID);
    }
    播放器_.按策略定位(true, 标记.时间);
    设置反馈(std::nullopt);
}

}  // namespace velmora
