/*
 * Stands in for the platform player in the player-state tests, where nothing advances until the
 * test asks. Status, ticks and the end go out through the observers installed by the player state,
 * while seeks wait in a list until the last is landed or the open ones are cancelled. ScriptedRig
 * supplies these players, the uptime and the frame times as the state's dependencies.
 */
#include "scripted_player.h"



namespace velmora::preview_test {

void ScriptedPlayer::cancelPendingSeeks() {
    for (auto& s : seeks)
        if (!s.done) {
            // Marked before the callback runs, so a cancel made from inside it cannot answer the
            // same seek twice.
            s.done = true;
            if (s.completion) s.completion(false);
        }
}

void ScriptedPlayer::becomeReady(double durationSeconds, int width, int height) {
    status_ = PlayerItemStatus::readyToPlay;
    info_.duration = MediaTime::fromSeconds(durationSeconds, 600);
    info_.naturalWidth = info_.displayWidth = width;
    info_.naturalHeight = info_.displayHeight = height;
    // Reported last, so an observer that reads the info already finds the duration and size.
    if (status_observer_) status_observer_(status_);
}

void ScriptedPlayer::fail() {
    status_ = PlayerItemStatus::failed;
    if (status_observer_) status_observer_(status_);
}

void ScriptedPlayer::tick(double seconds) {
    time_ = MediaTime::fromSeconds(seconds, 600);
    if (tick_) tick_(time_);
}

void ScriptedPlayer::reachEnd() {
    rate_ = 0;
    if (end_) end_();
}

void ScriptedPlayer::landLastSeek() {
    Seek& s = seeks.back();
    if (s.done) return;
    s.done = true;
    time_ = s.time;
    if (s.completion) s.completion(true);
}

std::vector<double> ScriptedPlayer::seekSeconds() const {
    std::vector<double> out;
    for (const auto& s : seeks) out.push_back(s.time.seconds());
    return out;
}

ScriptedRig::ScriptedRig() {
    // The callbacks capture this, so the rig must stay at the address where it was built.
    播放器状态::依赖 d;
    d.创建播放器 = [this](const 预览播放项&) {
        players.push_back(std::make_shared<ScriptedPlayer>());
        return std::shared_ptr<PlaybackPlayer>(players.back());
    };
    d.创建播放项 = [](const std::filesystem::path& p) { return 预览播放项{p, std::nullopt, false}; };
    d.系统Uptime = [this] { return uptime; };
    d.扫描源PTS = [this](const std::filesystem::path&, const CancelToken&) {
        ++scans;
        return frameTimes;
    };
    state = std::make_unique<播放器状态>(d);
}

ScriptedPlayer& ScriptedRig::loadReady(const 素材模型& m, double duration) {
    // Counted before loading, so the wait ends on the player made for this material and not on an
    // earlier one.
    const size_t before = players.size();
    state->载入素材(m);
    runUntil([&] { return players.size() > before; });
    settle();
    players.back()->becomeReady(duration);
    settle();
    return *players.back();
}

}  // namespace velmora::preview_test
