#pragma once
// What the preview's player state needs of a player: the operations of
// MediaPlayer, behind an interface so that the state's rules can be checked
// against a scripted player as well as the real one.

#include <functional>
#include <optional>

#include "platform/core/media_time.h"
#include "platform/player/player_types.h"

namespace velmora {

class PlaybackPlayer {
public:
    virtual ~PlaybackPlayer() = default;

    virtual PlayerItemStatus status() const = 0;
    virtual const PlayerItemInfo& info() const = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual double rate() const = 0;
    virtual MediaTime currentTime() const = 0;
    virtual void seek(const MediaTime& time, const MediaTime& before, const MediaTime& after,
                      std::function<void(bool finished)> completion) = 0;
    virtual void cancelPendingSeeks() = 0;
    virtual int addPeriodicTimeObserver(const MediaTime& interval, std::function<void(const MediaTime&)> observer) = 0;
    virtual void removeTimeObserver(int token) = 0;
    virtual void setStatusObserver(std::function<void(PlayerItemStatus)> observer) = 0;
    virtual void setEndObserver(std::function<void()> observer) = 0;
    virtual void setFrameObserver(std::function<void(const PlayerFrame&)> observer) = 0;
    virtual std::optional<PlayerFrame> currentFrame() const = 0;
};

}  // namespace velmora
