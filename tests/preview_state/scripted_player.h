#pragma once
// A player whose answers the test gives: it records seeks and plays, and
// completes seeks, reports status and ticks only when told.

#include <functional>
#include <memory>
#include <vector>

#include "event_loop_wait.h"
#include "platform/player/playback_player.h"
#include "ui/preview/state/播放器状态.h"

namespace velmora::preview_test {

class ScriptedPlayer : public PlaybackPlayer {
public:
    struct Seek {
        MediaTime time;
        MediaTime tolerance;
        std::function<void(bool)> completion;
        bool done = false;
    };

    PlayerItemStatus status() const override { return status_; }
    const PlayerItemInfo& info() const override { return info_; }
    void play() override { rate_ = 1; ++plays; }
    void pause() override { rate_ = 0; ++pauses; }
    double rate() const override { return rate_; }
    MediaTime currentTime() const override { return time_; }
    void seek(const MediaTime& time, const MediaTime& before, const MediaTime&, std::function<void(bool)> c) override {
        seeks.push_back({time, before, std::move(c)});
    }
    void cancelPendingSeeks() override;
    int addPeriodicTimeObserver(const MediaTime&, std::function<void(const MediaTime&)> o) override {
        tick_ = std::move(o);
        return 7;
    }
    void removeTimeObserver(int) override { tick_ = {}; }
    void setStatusObserver(std::function<void(PlayerItemStatus)> o) override { status_observer_ = std::move(o); }
    void setEndObserver(std::function<void()> o) override { end_ = std::move(o); }
    void setFrameObserver(std::function<void(const PlayerFrame&)>) override {}
    std::optional<PlayerFrame> currentFrame() const override { return std::nullopt; }

    // Test controls.
    void becomeReady(double durationSeconds, int width = 1920, int height = 1080);
    void fail();
    void tick(double seconds);
    // A new frame on screen whose periodic report has not come yet.
    void show(double seconds) { time_ = MediaTime::fromSeconds(seconds, 600); }
    void reachEnd();
    // Completes the last seek: the player lands on its time.
    void landLastSeek();
    std::vector<double> seekSeconds() const;

    int plays = 0;
    int pauses = 0;
    std::vector<Seek> seeks;

private:
    PlayerItemStatus status_ = PlayerItemStatus::unknown;
    PlayerItemInfo info_;
    double rate_ = 0;
    MediaTime time_ = MediaTime::zero();
    std::function<void(const MediaTime&)> tick_;
    std::function<void(PlayerItemStatus)> status_observer_;
    std::function<void()> end_;
};

using test_support::runUntil;
using test_support::settle;

// A player state on scripted players, a fixed uptime and a fixed frame index.
struct ScriptedRig {
    std::vector<std::shared_ptr<ScriptedPlayer>> players;
    double uptime = 100.0;
    std::vector<MediaTime> frameTimes;
    int scans = 0;
    std::unique_ptr<播放器状态> state;

    ScriptedRig();
    ScriptedPlayer& player() { return *players.back(); }
    // Loads `m` and makes its player ready with `duration`.
    ScriptedPlayer& loadReady(const 素材模型& m, double duration);
};

}  // namespace velmora::preview_test
