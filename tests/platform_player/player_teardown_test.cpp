// Opening, seeking, playing and destroying players in a tight random order
// must neither crash nor hang, and no event of a closed item may arrive.
// This test also runs under ThreadSanitizer.

#include "platform/player/media_player.h"

#include <gtest/gtest.h>

#include <random>

#include "player_test_support.h"

namespace velmora {
namespace {

using player_test::dataFile;
using player_test::runUntil;

// Each open and each teardown takes a new number in item, and every observer and seek callback
// keeps the number current when it was made. An event that arrives after item has moved on no
// longer matches and adds to stale, which must end at zero.
TEST(MediaPlayerTeardown, RandomLoadSeekTeardownLoopDeliversNothingStale) {
    const std::filesystem::path clips[] = {dataFile("box.mp4"), dataFile("tree.avi"), dataFile("cup.mp4")};
    // The fixed seed repeats the same order of actions on every run.
    std::mt19937 random(18);
    MediaPlayer::Options options;
    options.audioOutput = [] { return std::unique_ptr<AudioOutput>(); };
    auto player = std::make_unique<MediaPlayer>(options);
    int stale = 0;
    uint64_t item = 0;     // counts opens and teardowns
    int completions = 0, seeks = 0;
    // mine is copied while item is read when the event arrives: an observer set for item 5 that
    // fires once item is 6 adds one.
    auto watch = [&](MediaPlayer& p, uint64_t mine) {
        p.setStatusObserver([&, mine](PlayerItemStatus) { stale += mine != item; });
        p.setFrameObserver([&, mine](const PlayerFrame&) { stale += mine != item; });
        p.setEndObserver([&, mine] { stale += mine != item; });
    };
    const int rounds = 1000;
    for (int i = 0; i < rounds; ++i) {
        switch (random() % 6) {
            case 0:
            case 1:
                // The count rises before open, so whatever the previous observers still hear
                // during the call is stale too.
                ++item;
                player->open(clips[random() % 3], std::nullopt);
                watch(*player, item);
                break;
            case 2: {
                const uint64_t mine = item;
                ++seeks;
                // Targets run from 0 to 9.999 seconds, and a seek may also hit a player that has
                // opened nothing yet.
                player->seek(MediaTime(int64_t(random() % 10000), 1000), MediaTime::zero(), MediaTime::zero(),
                             [&, mine](bool finished) {
                                 ++completions;
                                 // A seek that reports false may complete after its item is gone;
                                 // only a finished one must belong to the current item.
                                 if (finished) stale += mine != item;
                             });
                break;
            }
            case 3:
                if (random() % 2) player->play();
                else player->pause();
                break;
            case 4:
                ++item;
                // The new player is built before the assignment destroys the old one, so for a
                // moment both exist.
                player = std::make_unique<MediaPlayer>(options);
                break;
            case 5:
                runUntil([] { return false; }, int(random() % 5));
                break;
        }
    }
    // The last item still works after all that.
    ++item;
    player->open(clips[0], std::nullopt);
    watch(*player, item);
    ASSERT_TRUE(runUntil([&] { return player->status() == PlayerItemStatus::readyToPlay; }));
    bool landed = false;
    player->seek(MediaTime(2, 1), MediaTime::zero(), MediaTime::zero(), [&](bool f) { landed = f; });
    ASSERT_TRUE(runUntil([&] { return landed; }));
    // The player goes while the captured counters are still alive, and the wait after it lets late
    // events show up before the checks.
    player.reset();
    runUntil([] { return false; }, 100);
    EXPECT_EQ(stale, 0);
    EXPECT_LE(completions, seeks + 1);
}

}  // namespace
}  // namespace velmora
