/*
 * Runs a common set of behaviour checks against a tracking engine supplied through a Setup, which
 * also provides the requests and the waiting times. A check creates engines, drives them through
 * start, pause, resume, cancel or restart, and records what the handlers receive in an EventLog.
 * It then compares the recorded order, identity and delivering thread with the contract and
 * returns the breaches as text, an empty list meaning a pass. Events caused directly by a call
 * must arrive on the calling thread before that call returns, which is why most checks note the
 * log size first and inspect the log right afterwards.
 */
#include "engine_conformance.h"

#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include "tests/support/common/wait_bound.h"

namespace velmora::engine_conformance {

namespace {

using Kind = 跟踪事件::情形;
using State = 跟踪运行状态;

// A flat copy of the parts of an event that the checks compare, so nothing refers to the event
// after the handler returns. Fields that an event does not have stay empty, and for the preview
// just its presence is kept, not the image.
struct Entry {
    Kind kind;
    std::optional<State> state;
    std::optional<跟踪引擎错误> error;
    std::optional<Uuid> session;
    std::optional<Uuid> media;
    std::optional<uint64_t> generation;
    std::optional<int64_t> sequence;
    bool preview = false;
    std::thread::id thread;
};

// Everything one handler received, in order, with the delivering thread.
class EventLog : public std::enable_shared_from_this<EventLog> {
public:
    // The returned handler holds a shared pointer to the log, so an event arriving after a check
    // has returned still finds it alive. The log must therefore be owned by a shared_ptr. The
    // event is recorded before `also` runs, so when that callback re-enters the engine, the events
    // it causes come later in the log than their trigger.
    跟踪事件处理器 handler(std::function<void(const 跟踪事件&)> also = nullptr) {
        auto self = shared_from_this();
        return [self, also](const 跟踪事件& e) {
            self->record(e);
            if (also) also(e);
        };
    }

    std::vector<Entry> entries() const {
        // Returns a copy, so callers can walk through the events while the engine keeps delivering
        // on other threads.
        std::lock_guard lock(mutex_);
        return entries_;
    }
    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return entries_.size();
    }
    // Waits until the log holds an ending of a run (完成/失败 followed by its
    // state, or 已取消).
    bool waitForEnd(std::chrono::milliseconds timeout) const {
        std::unique_lock lock(mutex_);
        return test::waitUntil(changed_, lock, timeout, [&] { return endedLocked(); });
    }
    // Waits until the log holds `count` 状态(运行中) events or an ending.
    bool waitForRunning(int count, std::chrono::milliseconds timeout) const {
        std::unique_lock lock(mutex_);
        // An ending also satisfies the wait; otherwise a run that finishes or fails early would
        // use up the whole timeout. Returning is thus no proof that the run is still going.
        return test::waitUntil(changed_, lock, timeout, [&] {
            int running = 0;
            for (const auto& e : entries_)
                if (e.kind == 跟踪事件::情形::状态 && e.state == 跟踪运行状态::运行中) ++running;
            return running >= count || endedLocked();
        });
    }

private:
    void record(const 跟踪事件& e) {
        // The thread id is taken here, inside the handler call, because it must name the thread
        // that delivered the event.
        Entry entry{e.种类(), {}, {}, {}, {}, {}, {}, false, std::this_thread::get_id()};
        if (auto s = e.运行状态()) entry.state = *s;
        if (auto err = e.错误()) entry.error = *err;
        if (auto f = e.帧事件()) {
            entry.session = f->会话ID;
            entry.media = f->媒体ID;
            entry.generation = f->媒体代;
            entry.sequence = f->预览序列;
            entry.preview = f->预览帧 != nullptr;
        }
        {
            std::lock_guard lock(mutex_);
            entries_.push_back(std::move(entry));
        }
        // Notified after the lock is released, so a woken waiter does not immediately block on the
        // mutex.
        changed_.notify_all();
    }
    // The caller must hold mutex_. It looks at states and not at the 完成 or 失败 event, so a waiter
    // wakes once the terminal state that follows the event has been logged too.
    bool endedLocked() const {
        for (const auto& e : entries_)
            if (e.state == State::已完成 || e.state == State::失败 || e.state == State::已取消) return true;
        return false;
    }

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Entry> entries_;
};

bool isState(const Entry& e, State s) { return e.kind == Kind::状态 && e.state == s; }
// Means the two result events, not the terminal states. A cancel has no such event; it shows up as
// a state alone.
bool isEnding(const Entry& e) { return e.kind == Kind::完成 || e.kind == Kind::失败; }

std::string describe(const Entry& e) {
    switch (e.kind) {
        // The dereferences here and for 失败 rely on record having filled the state or error that
        // belongs to the kind.
        case Kind::状态: return "状态(" + std::string(enumRawValue(*e.state)) + ")";
        case Kind::帧结果: return "帧结果";
        case Kind::进度: return "进度";
        case Kind::完成: return "完成";
        case Kind::失败: return "失败(" + e.error->显示消息() + ")";
    }
    return "?";
}

// Builds the event trail quoted in breach messages. Six frame and progress events in a row become
// "[6 帧结果/进度]", which keeps the messages of long runs readable.
std::string describe(const std::vector<Entry>& entries) {
    std::string out;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Runs of frame and progress events shrink to a count.
        if (entries[i].kind == Kind::帧结果 || entries[i].kind == Kind::进度) {
            std::size_t j = i;
            while (j < entries.size() && (entries[j].kind == Kind::帧结果 || entries[j].kind == Kind::进度)) ++j;
            out += " [" + std::to_string(j - i) + " 帧结果/进度]";
            // Steps back by one because the loop's own increment follows; without this the event
            // after the group would be left out.
            i = j - 1;
            continue;
        }
        out += " " + describe(entries[i]);
    }
    return out.empty() ? " (none)" : out;
}

// The events of `log` from index `from` on that were delivered on this thread.
std::vector<Entry> deliveredHere(const EventLog& log, std::size_t from) {
    // Must run on the thread that made the engine call, since the comparison is with the current
    // thread.
    std::vector<Entry> out;
    const auto all = log.entries();
    for (std::size_t i = from; i < all.size(); ++i)
        if (all[i].thread == std::this_thread::get_id()) out.push_back(all[i]);
    return out;
}

void expectDeliveredHere(const EventLog& log, std::size_t from, std::optional<State> expected, const std::string& what,
                         Violations& v, int times = 1) {
    // With a state expected, this thread must have received exactly `times` events, each being
    // that state; with none expected, it must have received nothing. Events from other threads are
    // ignored, so a frame that arrives from a worker in the meantime does not disturb the result.
    const auto here = deliveredHere(log, from);
    bool ok = expected ? here.size() == std::size_t(times) : here.empty();
    for (const auto& e : here) ok = ok && expected && isState(e, *expected);
    if (!ok) {
        v.push_back(what + ": expected " +
                    (expected ? std::to_string(times) + " x 状态(" + std::string(enumRawValue(*expected)) + ")"
                              : "nothing") +
                    " on the calling thread before returning, got" + describe(here));
    }
}

// A started run, once every engine it involves has reported 运行中.
void awaitStarted(const EventLog& log, const Setup& s) { log.waitForRunning(s.startStateEvents, s.endingTimeout); }

void expectNoEndingYet(const EventLog& log, const std::string& what, Violations& v) {
    // Guards the checks that need a run still in progress. If the run is already over, the engine
    // may rightly behave differently, so the message blames a request that is too short and not
    // the engine.
    for (const auto& e : log.entries()) {
        if (isEnding(e) || isState(e, State::已完成) || isState(e, State::失败)) {
            v.push_back("inconclusive: the run ended before " + what +
                        "; the completing request must last longer");
            return;
        }
    }
}

// One whole run as seen by its handler: 运行中 first, frames and progress
// (with pause and resume states), then exactly `ending` and its state, and
// nothing after; frame events stamped with the request's identity.
void expectRun(const EventLog& log, const 跟踪请求& request, Kind ending, const std::string& what, Violations& v) {
    const auto entries = log.entries();
    const std::string seen = " (events:" + describe(entries) + ")";
    // Everything below treats the first entry as the opening state, so the check stops here if it
    // is not.
    if (entries.empty() || !isState(entries.front(), State::运行中)) {
        v.push_back(what + ": the first event is not 状态(运行中)" + seen);
        return;
    }
    std::optional<std::size_t> endAt;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!isEnding(entries[i])) continue;
        // A second ending makes it unclear where the run stops, so the remaining rules are not
        // applied.
        if (endAt) {
            v.push_back(what + ": more than one ending" + seen);
            return;
        }
        endAt = i;
    }
    if (!endAt) {
        v.push_back(what + ": no 完成 or 失败" + seen);
        return;
    }
    const State terminal = ending == Kind::完成 ? State::已完成 : State::失败;
    if (entries[*endAt].kind != ending) v.push_back(what + ": ended with the wrong event" + seen);
    // With the ending at index 5, its terminal state must be at index 6 and the log must hold
    // exactly 7 entries.
    if (*endAt + 1 >= entries.size() || !isState(entries[*endAt + 1], terminal))
        v.push_back(what + ": the ending is not immediately followed by its terminal state" + seen);
    else if (*endAt + 2 != entries.size())
        v.push_back(what + ": events after the terminal state" + seen);
    std::optional<int64_t> lastSequence;
    // Covers what lies between the opening state and the ending. Pause and resume states are
    // accepted there; others, such as 已取消, are reported.
    for (std::size_t i = 1; i < *endAt; ++i) {
        const auto& e = entries[i];
        if (e.kind == Kind::状态 && e.state != State::已暂停 && e.state != State::运行中) {
            v.push_back(what + ": unexpected " + describe(e) + " inside the run" + seen);
            continue;
        }
        if (e.kind != Kind::帧结果) continue;
        // The stamps let a receiver tell the frames of this run from those of an earlier one, so
        // all three must equal the request's.
        if (e.session != request.会话ID || e.media != request.素材.id || e.generation != request.媒体代)
            v.push_back(what + ": a frame event without the request's session, media id or generation");
        // Numbered frame events count up by one; a frame event may go
        // unnumbered only when it carries no preview.
        if (!e.sequence) {
            if (e.preview) v.push_back(what + ": a frame event with a preview but no 预览序列");
            continue;
        }
        // Unnumbered frames do not interrupt the count: 4, none, 5 is accepted, while 4, 6 or 4, 4
        // is a breach. The first number is left open.
        if (lastSequence && *e.sequence != *lastSequence + 1)
            v.push_back(what + ": 预览序列 does not grow by one from one numbered frame event to the next");
        lastSequence = e.sequence;
    }
}

// After a cancel: no 完成 or 失败 and no terminal state of that run, ever.
void expectNoEndingAfterCancel(const EventLog& log, const Setup& s, const std::string& what, Violations& v) {
    // An event that must not come can only be waited for, so this pause sets how late a stray
    // ending may be and still be caught.
    std::this_thread::sleep_for(s.quietPeriod * 4);
    const auto entries = log.entries();
    for (const auto& e : entries) {
        // Frames that were already under way are tolerated; just results and terminal states count
        // as breaches.
        if (isEnding(e) || isState(e, State::已完成) || isState(e, State::失败)) {
            v.push_back(what + ": the cancelled run still reported " + describe(e) + " (events:" + describe(entries) +
                        ")");
            return;
        }
    }
}

// Returns false after recording a timeout, so callers skip expectRun, which would otherwise report
// follow-up breaches from an unfinished log.
bool awaitEnd(const EventLog& log, const Setup& s, const std::string& what, Violations& v) {
    if (log.waitForEnd(s.endingTimeout)) {
        std::this_thread::sleep_for(s.quietPeriod);  // anything stray after the ending shows up now
        return true;
    }
    v.push_back(what + ": the run did not end within the timeout (events:" + describe(log.entries()) + ")");
    return false;
}

// --- The checks ---------------------------------------------------------------

Violations completedRun(const Setup& s) {
    Violations v;
    auto engine = s.makeEngine();
    const auto request = s.completingRequest();
    auto log = std::make_shared<EventLog>();
    engine->开始跟踪(request, log->handler());
    // Checked before any waiting: the opening state must have been delivered by the time 开始跟踪
    // returned.
    expectDeliveredHere(*log, 0, State::运行中, "开始跟踪", v);
    if (awaitEnd(*log, s, "completed run", v)) expectRun(*log, request, Kind::完成, "completed run", v);
    return v;
}

Violations failedRun(const Setup& s) {
    Violations v;
    // A setup may leave out the failing request; the check then passes without doing anything.
    if (!s.failingRequest) return v;
    auto engine = s.makeEngine();
    const auto request = s.failingRequest();
    auto log = std::make_shared<EventLog>();
    engine->开始跟踪(request, log->handler());
    expectDeliveredHere(*log, 0, State::运行中, "开始跟踪 of a failing run", v);
    if (awaitEnd(*log, s, "failed run", v)) expectRun(*log, request, Kind::失败, "failed run", v);
    return v;
}

void expectRefusal(跟踪引擎& engine, const Setup& s, const std::string& what, Violations& v) {
    // A log of its own keeps the refusal apart from the events of the run in progress.
    auto refused = std::make_shared<EventLog>();
    // Uses a request that would complete by itself, so the occupied engine is the reason left for
    // a refusal.
    engine.开始跟踪(s.completingRequest(), refused->handler());
    const auto here = deliveredHere(*refused, 0);
    // A refusal is the 失败 event alone, with neither 运行中 before it nor a terminal state after it,
    // unlike a run that fails.
    const bool ok = here.size() == 1 && here[0].kind == Kind::失败 && here[0].error &&
                    here[0].error->种类() == 跟踪引擎错误::情形::未知 &&
                    here[0].error->显示消息() == 跟踪引擎错误::已有任务正在运行文本;
    if (!ok) {
        v.push_back(what + ": expected exactly 失败(已有跟踪任务正在运行) on the calling thread, got" +
                    describe(refused->entries()));
    }
    std::this_thread::sleep_for(s.quietPeriod);
    // Compares the full size with the number delivered here, so late events and events from other
    // threads both show up.
    if (refused->size() != here.size())
        v.push_back(what + ": the refused handler heard more than the refusal (events:" + describe(refused->entries()) +
                    ")");
}

Violations refusesStartWhileRunning(const Setup& s) {
    Violations v;
    auto engine = s.makeEngine();
    const auto request = s.completingRequest();
    auto log = std::make_shared<EventLog>();
    engine->开始跟踪(request, log->handler());
    // If the first run were already over, the second start would rightly be accepted and the
    // refusal check below would blame the engine wrongly.
    expectNoEndingYet(*log, "the second start", v);
    expectRefusal(*engine, s, "开始跟踪 while running", v);
    // The first run must still complete in normal order, which shows that the refused start did
    // not disturb it.
    if (awaitEnd(*log, s, "the running run", v)) expectRun(*log, request, Kind::完成, "the running run", v);
    return v;
}

Violations refusesStartWhilePaused(const Setup& s) {
    Violations v;
    auto engine = s.makeEngine();
    const auto request = s.completingRequest();
    auto log = std::make_shared<EventLog>();
    engine->开始跟踪(request, log->handler());
    // An engine may be made up of several, each reporting its own start, so the pause waits until
    // the expected number of 运行中 states has arrived.
    awaitStarted(*log, s);
    engine->暂停();
    expectNoEndingYet(*log, "the pause", v);
    expectRefusal(*engine, s, "开始跟踪 while paused", v);
    // The refusal must leave the paused run resumable; without this call it would stay on hold and
    // awaitEnd would time out.
    engine->继续();
    if (awaitEnd(*log, s, "the paused run", v)) expectRun(*log, request, Kind::完成, "the paused run", v);
    return v;
}

Violations pauseHoldsAndResumeProceeds(const Setup& s) {
    Violations v;
    auto engine = s.makeEngine();
    const auto request = s.completingRequest();
    auto log = std::make_shared<EventLog>();
    engine->开始跟踪(request, log->handler());
    awaitStarted(*log, s);
    // Marks where the events of the next call begin. It is taken again before the resume, so the
    // two calls are judged separately.
    std::size_t mark = log->size();
    engine->暂停();
    expectDeliveredHere(*log, mark, State::已暂停, "暂停 while running", v, s.stateEventsPerCall);
    expectNoEndingYet(*log, "the pause", v);
    // A frame already in flight may still arrive (a frame event and its
    // progress); after that the run holds.
    std::this_thread::sleep_for(s.quietPeriod);
    const std::size_t settled = log->size();
    std::this_thread::sleep_for(s.quietPeriod);
    // Leaves room for one frame event and its progress: with 7 entries after the first wait, 9 are
    // still accepted and 10 are a breach.
    if (log->size() > settled + 2)
        v.push_back("a paused run kept reporting (events:" + describe(log->entries()) + ")");
    mark = log->size();
    engine->继续();
    expectDeliveredHere(*log, mark, State::运行中, "继续 while paused", v, s.stateEventsPerCall);
    if (awaitEnd(*log, s, "the resumed run", v)) expectRun(*log, request, Kind::完成, "the resumed run", v);
    return v;
}

Violations silentNoOps(const Setup& s) {
    Violations v;
    {
        // No run means no handler, so nothing can be observed here except that the three calls
        // return normally.
        auto idle = s.makeEngine();
        idle->暂停();
        idle->继续();
        idle->取消();
    }
    auto engine = s.makeEngine();
    const auto request = s.completingRequest();
    auto log = std::make_shared<EventLog>();
    engine->开始跟踪(request, log->handler());
    awaitStarted(*log, s);
    std::size_t mark = log->size();
    engine->继续();
    expectDeliveredHere(*log, mark, std::nullopt, "继续 while running", v);
    engine->暂停();
    // Taken after the first pause, so the state of that pause is not counted against the repeated
    // one.
    mark = log->size();
    engine->暂停();
    expectDeliveredHere(*log, mark, std::nullopt, "暂停 while paused", v);
    engine->继续();
    // The next part needs a run that has ended, so a timeout stops the check here.
    if (!awaitEnd(*log, s, "the run", v)) return v;
    mark = log->size();
    engine->暂停();
    engine->继续();
    engine->取消();
    std::this_thread::sleep_for(s.quietPeriod);
    // No run is left that could deliver late frames, so growth of the log from whichever thread is
    // a breach.
    if (log->size() != mark)
        v.push_back("暂停, 继续 or 取消 after the run ended emitted" + describe(log->entries()));

    // A separate engine, because the earlier one finished normally and the state after a cancel
    // has to be tested as well.
    auto cancelled = s.makeEngine();
    auto cancelledLog = std::make_shared<EventLog>();
    cancelled->开始跟踪(s.completingRequest(), cancelledLog->handler());
    awaitStarted(*cancelledLog, s);
    cancelled->取消();
    mark = cancelledLog->size();
    cancelled->取消();
    cancelled->继续();
    cancelled->暂停();
    // Looks at this thread alone, as a frame already in flight at the cancel may still arrive from
    // a worker.
    expectDeliveredHere(*cancelledLog, mark, std::nullopt, "取消, 继续 and 暂停 after a cancel", v);
    return v;
}

Violations cancelWhileRunning(const Setup& s) {
    Violations v;
    auto engine = s.makeEngine();
    auto log = std::make_shared<EventLog>();
    engine->开始跟踪(s.completingRequest(), log->handler());
    awaitStarted(*log, s);
    expectNoEndingYet(*log, "the cancel", v);
    const std::size_t mark = log->size();
    engine->取消();
    // The cancelled state must be out before 取消 returns, so a caller can treat the run as over
    // from that point.
    expectDeliveredHere(*log, mark, State::已取消, "取消 while running", v, s.stateEventsPerCall);
    expectNoEndingAfterCancel(*log, s, "取消 while running", v);
    return v;
}

Violations cancelWhilePaused(const Setup& s) {
    Violations v;
    auto engine = s.makeEngine();
    auto log = std::make_shared<EventLog>();
    engine->开始跟踪(s.completingRequest(), log->handler());
    awaitStarted(*log, s);
    engine->暂停();
    // A paused run makes no progress, so an ending found here was reached before the pause took
    // hold.
    expectNoEndingYet(*log, "the cancel", v);
    const std::size_t mark = log->size();
    engine->取消();
    expectDeliveredHere(*log, mark, State::已取消, "取消 while paused", v, s.stateEventsPerCall);
    expectNoEndingAfterCancel(*log, s, "取消 while paused", v);

    // The released run must not block the next one.
    const auto next = s.completingRequest();
    auto nextLog = std::make_shared<EventLog>();
    // Uses the same engine, which must have given up the cancelled run, but a new log, so
    // leftovers of the old run cannot mix with the new sequence.
    engine->开始跟踪(next, nextLog->handler());
    if (awaitEnd(*nextLog, s, "the run after a cancel", v))
        expectRun(*nextLog, next, Kind::完成, "the run after a cancel", v);
    return v;
}

Violations restartIsCancelThenStart(const Setup& s) {
    Violations v;
    auto engine = s.makeEngine();
    auto first = std::make_shared<EventLog>();
    engine->开始跟踪(s.completingRequest(), first->handler());
    awaitStarted(*first, s);
    expectNoEndingYet(*first, "重新开始", v);
    // Everything the first handler receives on this thread from here on stems from the restart.
    const std::size_t mark = first->size();
    const auto request = s.completingRequest();
    auto second = std::make_shared<EventLog>();
    engine->重新开始(request, second->handler());
    // One call reports to two handlers: the cancelled state goes to the old one and 运行中 to the new
    // one, both before it returns.
    expectDeliveredHere(*first, mark, State::已取消, "重新开始 towards the previous handler", v, s.stateEventsPerCall);
    expectDeliveredHere(*second, 0, State::运行中, "重新开始 towards the new handler", v);
    if (awaitEnd(*second, s, "the restarted run", v)) expectRun(*second, request, Kind::完成, "the restarted run", v);
    // Looked at after the second run has ended, which gives the replaced run time to misbehave.
    // Late frames are accepted, a result event is not.
    for (const auto& e : first->entries())
        if (isEnding(e)) v.push_back("the run replaced by 重新开始 still reported " + describe(e));

    // On an idle engine it is exactly a start.
    auto idle = s.makeEngine();
    const auto idleRequest = s.completingRequest();
    auto idleLog = std::make_shared<EventLog>();
    idle->重新开始(idleRequest, idleLog->handler());
    expectDeliveredHere(*idleLog, 0, State::运行中, "重新开始 on an idle engine", v);
    if (awaitEnd(*idleLog, s, "重新开始 on an idle engine", v))
        expectRun(*idleLog, idleRequest, Kind::完成, "重新开始 on an idle engine", v);
    return v;
}

Violations acceptsStartAfterEveryEnding(const Setup& s) {
    Violations v;
    auto engine = s.makeEngine();
    // Reuses the one engine but makes a new log for each run, so a start is judged by what follows
    // the previous ending. If the engine failed to release a finished run, the next start would be
    // refused and expectRun would report it.
    auto runOnce = [&](const 跟踪请求& request, Kind ending, const std::string& what) {
        auto log = std::make_shared<EventLog>();
        engine->开始跟踪(request, log->handler());
        if (awaitEnd(*log, s, what, v)) expectRun(*log, request, ending, what, v);
    };
    runOnce(s.completingRequest(), Kind::完成, "a first run");
    runOnce(s.completingRequest(), Kind::完成, "a start after 已完成");
    if (s.failingRequest) {
        runOnce(s.failingRequest(), Kind::失败, "a failing run");
        runOnce(s.completingRequest(), Kind::完成, "a start after 失败");
    }
    return v;
}

// The engine never calls the handler while holding its own lock: a handler
// that pauses on 运行中, resumes on 已暂停 and pokes the engine at the end
// must not deadlock. The run happens on a helper thread so that a deadlock
// turns into a reported breach rather than a hung test.
Violations handlerMayCallBack(const Setup& s) {
    Violations v;
    auto engine = s.makeEngine();
    // The handler uses a plain pointer, which stays valid because the two stuck paths below give
    // up the engine without destroying it.
    跟踪引擎* raw = engine.get();
    const auto request = s.completingRequest();
    auto log = std::make_shared<EventLog>();
    // The flags are atomic because the handler may be called on several threads, and shared
    // because it can outlive this function when the starter thread is detached.
    auto paused = std::make_shared<std::atomic<bool>>(false);
    auto resumed = std::make_shared<std::atomic<bool>>(false);
    auto handler = log->handler([raw, paused, resumed](const 跟踪事件& e) {
        const auto* state = e.运行状态();
        // exchange lets each reaction happen once. Otherwise the resume would report 运行中, which
        // would pause again, and the run would go round in circles. The pause on 完成 comes before
        // the terminal state and must do nothing; a 已暂停 in between would break the order tested at
        // the end.
        if (state && *state == State::运行中 && !paused->exchange(true)) raw->暂停();
        else if (state && *state == State::已暂停 && !resumed->exchange(true)) raw->继续();
        else if (e.种类() == Kind::完成) raw->暂停();
    });
    // Shared with the thread, which may still set the value after this function has given up and
    // returned.
    auto finished = std::make_shared<std::promise<void>>();
    auto done = finished->get_future();
    std::thread starter([raw, request, handler, finished] {
        raw->开始跟踪(request, handler);
        finished->set_value();
    });
    if (!test::readyWithin(done, s.endingTimeout)) {
        v.push_back("开始跟踪 deadlocked when the handler called back into the engine");
        starter.detach();
        engine.release();  // still locked by the stuck call: never destroy it
        return v;
    }
    starter.join();
    if (!log->waitForEnd(s.endingTimeout)) {
        v.push_back("the run did not end after the handler called back into the engine (events:" +
                    describe(log->entries()) + ")");
        // The engine may be blocked inside a handler call, and its destructor could then hang the
        // test, so it is leaked here as well.
        engine.release();
        return v;
    }
    std::this_thread::sleep_for(s.quietPeriod);
    // The pause and resume made by the handler appear as states inside the run, which expectRun
    // accepts.
    expectRun(*log, request, Kind::完成, "a run whose handler calls back", v);
    return v;
}

}  // namespace

const std::vector<Check>& checks() {
    // Built on the first call and kept until the program ends, so the returned reference remains
    // valid. A new check takes effect once it is listed here, and its name is what identifies it
    // to the caller.
    static const std::vector<Check> all{
        {"CompletedRunOrderAndStamps", completedRun},
        {"FailedRunOrder", failedRun},
        {"RefusesStartWhileRunning", refusesStartWhileRunning},
        {"RefusesStartWhilePaused", refusesStartWhilePaused},
        {"PauseHoldsAndResumeProceeds", pauseHoldsAndResumeProceeds},
        {"SilentNoOps", silentNoOps},
        {"CancelWhileRunningEndsWithoutEnding", cancelWhileRunning},
        {"CancelWhilePausedReleasesTheRun", cancelWhilePaused},
        {"RestartIsCancelThenStart", restartIsCancelThenStart},
        {"AcceptsStartAfterEveryEnding", acceptsStartAfterEveryEnding},
        {"HandlerMayCallBackIntoEngine", handlerMayCallBack},
    };
    return all;
}

}  // namespace velmora::engine_conformance
