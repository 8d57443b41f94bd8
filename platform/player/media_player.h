#pragma once
// The preview's media player: one item (a movie file) at a time, played at
// rate 1 or paused, with exact and tolerant seeks, a periodic time observer,
// an end-of-item notification and a tap of the frame on screen.
//
// Threads. The player lives on the main thread and every callback it makes
// runs there. Decoding runs on a thread of its own that keeps a small bounded
// queue of decoded frames (and a buffer of audio) ahead of the clock; nothing
// the main thread calls waits for decoding. Destroying the player (or
// opening another item) stops that thread before it returns; afterwards no
// callback of the old item arrives.
//
// Time. Every time the player hands out is a frame's presentation time as
// the media layer's reader gives it (VideoReader), so preview, analysis,
// tracking and export name a frame the same way. The clock is the audio
// output while audio plays and a steady clock otherwise (no audio track, no
// audio device).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <QObject>
#include <QTimer>
#include <opencv2/core.hpp>

#include "platform/core/media_time.h"
#include "platform/media/media_probe.h"
#include "platform/player/audio_output.h"
#include "platform/player/playback_player.h"

namespace velmora {

class MediaPlayer : public QObject, public PlaybackPlayer {
public:
    struct Options {
        // Where audio goes; the system's default output when empty. A factory
        // that returns nullptr (or an output that cannot start) plays silent.
        AudioOutputFactory audioOutput;
        // Decoded frames kept ahead of the clock; 0 sizes the queue from the
        // picture: up to 12 frames within about 128 MB, never fewer than 4
        // (so a 1080p queue covers 200 ms at 60 fps, a 4K one 4 frames).
        int frameQueueCapacity = 0;
        // Skip frames that fell far behind the clock (a stalled machine)
        // instead of showing each one late.
        bool catchUp = true;
    };

    explicit MediaPlayer(QObject* parent = nullptr);
    MediaPlayer(Options options, QObject* parent = nullptr);
    ~MediaPlayer() override;
    MediaPlayer(const MediaPlayer&) = delete;
    MediaPlayer& operator=(const MediaPlayer&) = delete;

    // Opens `path` in the background: the status goes from unknown to
    // readyToPlay (first frame decoded) or failed. Audio plays from the track
    // with `audioTrackId`, none when absent. Replaces the current item.
    void open(const std::filesystem::path& path, std::optional<int64_t> audioTrackId);

    PlayerItemStatus status() const override { return status_; }
    const PlayerItemInfo& info() const override { return info_; }
    // The media layer's message when the status is failed.
    const std::string& errorText() const { return errorText_; }

    void play() override;
    void pause() override;
    double rate() const override { return playing_ ? 1.0 : 0.0; }

    // The presentation time of the frame on screen; invalid before the first.
    MediaTime currentTime() const override;

    // Seeks so that the frame on screen lies within [time - before, time +
    // after]; an exact seek (both zero) shows the frame whose interval holds
    // the time (the first frame before it, the last after it). A newer seek
    // cancels pending ones, whose completions get false; the completion of
    // the seek that lands gets true, and that of a seek that finds no frame
    // to show (the file became unreadable) gets false, with its reason in
    // seekErrorText(). Every seek ends in exactly one completion, on the
    // main thread.
    void seek(const MediaTime& time, const MediaTime& before, const MediaTime& after,
              std::function<void(bool finished)> completion = {}) override;
    void cancelPendingSeeks() override;
    // Why the latest seek found no frame; empty when it landed or is pending.
    const std::string& seekErrorText() const { return seekErrorText_; }

    // Called every `interval` while playing, and once after each seek lands.
    int addPeriodicTimeObserver(const MediaTime& interval, std::function<void(const MediaTime&)> observer) override;
    void removeTimeObserver(int token) override;

    void setStatusObserver(std::function<void(PlayerItemStatus)> observer) override { statusObserver_ = std::move(observer); }
    // Once when playback reaches the end of the item; playback stops.
    void setEndObserver(std::function<void()> observer) override { endObserver_ = std::move(observer); }
    // Every time the frame on screen changes.
    void setFrameObserver(std::function<void(const PlayerFrame&)> observer) override { frameObserver_ = std::move(observer); }

    // The frame on screen (the frame tap).
    std::optional<PlayerFrame> currentFrame() const override { return shown_; }

    const PlaybackStats& stats() const { return stats_; }
    // Seconds the decode thread has spent decoding and converting frames of
    // this item (not waiting); against the wall time it gives its headroom.
    double decodeBusySeconds() const;
    // The audio clock when audio drives playback now.
    std::optional<double> audioClockSeconds() const;

    struct Shared;   // shared with the decode thread

private:
    void closeItem();
    void handleOpened(uint64_t generation, PlayerItemInfo info, std::optional<PlayerFrame> first, std::string error);
    void handleSeekLanded(uint64_t generation, uint64_t seekId, PlayerFrame frame);
    void handleSeekMissed(uint64_t generation, uint64_t seekId, std::string reason);
    void show(PlayerFrame frame);
    void present();
    void schedulePresent(double delaySeconds);
    double clockSeconds() const;
    void anchorClock(double mediaSeconds);
    void notifyObservers();
    void startAudio();

    Options options_;
    std::shared_ptr<Shared> shared_;
    uint64_t generation_ = 0;
    PlayerItemStatus status_ = PlayerItemStatus::unknown;
    PlayerItemInfo info_;
    std::string errorText_;
    bool playing_ = false;
    bool endReported_ = false;
    std::optional<PlayerFrame> shown_;
    PlaybackStats stats_;

    // Steady clock: media time `anchorMedia_` at wall time `anchorWall_`.
    double anchorMedia_ = 0;
    std::chrono::steady_clock::time_point anchorWall_;
    std::unique_ptr<AudioOutput> audio_;
    std::shared_ptr<AudioSampleBuffer> audioBuffer_;
    bool audioDrives_ = false;

    uint64_t seekId_ = 0;
    bool seekInFlight_ = false;
    std::string seekErrorText_;
    std::map<uint64_t, std::function<void(bool)>> seekCompletions_;

    struct TimeObserver {
        MediaTime interval;
        std::function<void(const MediaTime&)> fn;
    };
    std::map<int, TimeObserver> observers_;
    int nextObserverToken_ = 1;
    QTimer observerTimer_;
    QTimer presentTimer_;

    std::function<void(PlayerItemStatus)> statusObserver_;
    std::function<void()> endObserver_;
    std::function<void(const PlayerFrame&)> frameObserver_;
};

}  // namespace velmora
