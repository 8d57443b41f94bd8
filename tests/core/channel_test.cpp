/*
 * Checks how a channel hands items from producers to a consumer under two policies: unbounded,
 * which loses nothing, and keep-newest, which discards old items and counts them. Closing refuses
 * further sends but lets buffered items drain before receive reports the end with an empty
 * optional. A cancelled token ends a receive too, but leaves the items in place.
 */
#include "platform/core/channel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

using velmora::CancelToken;
using velmora::Channel;
using velmora::ChannelPolicy;

using namespace std::chrono_literals;

TEST(Channel, KeepNewestHandsABackedUpConsumerOnlyTheNewestItemsInOrder) {
    Channel<int> channel(ChannelPolicy::keepNewest(2));
    // send() reports success even when it pushes out an older item. With room for two, 0 to 7 are
    // discarded, which makes 8 drops and leaves 8 and 9.
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(channel.send(i));
    channel.close();
    EXPECT_EQ(channel.droppedCount(), 8u);
    EXPECT_EQ(channel.receive(), 8);
    EXPECT_EQ(channel.receive(), 9);
    EXPECT_EQ(channel.receive(), std::nullopt);
}

TEST(Channel, KeepNewestUnderASlowConsumerEndsOnTheLastItemAndAccountsForEveryDrop) {
    constexpr int kItems = 2000;
    Channel<int> channel(ChannelPolicy::keepNewest(2));
    std::vector<int> seen;
    std::thread consumer([&] {
        while (auto item = channel.receive()) {
            seen.push_back(*item);
            std::this_thread::sleep_for(50us);
        }
    });
    for (int i = 0; i < kItems; ++i) {
        channel.send(i);
        // Pauses 20 times, about 4 ms in all at the least, while taking all 2000 items would cost
        // the consumer 100 ms or more, so drops are certain to be needed.
        if (i % 100 == 0) std::this_thread::sleep_for(200us);  // spread the run over many receives
    }
    channel.close();
    consumer.join();

    ASSERT_FALSE(seen.empty());
    // Gaps are allowed here, but a repeated or reordered item is not.
    for (size_t i = 1; i < seen.size(); ++i) ASSERT_LT(seen[i - 1], seen[i]) << "out of order at " << i;
    EXPECT_EQ(seen.back(), kItems - 1) << "the newest item must never be dropped";
    // Each item was either received or counted as dropped, so the two must add up to 2000.
    EXPECT_EQ(seen.size() + channel.droppedCount(), static_cast<size_t>(kItems));
    EXPECT_GT(channel.droppedCount(), 0u);
}

TEST(Channel, CloseWakesABlockedConsumerAfterItDrainsWhatWasBuffered) {
    Channel<std::unique_ptr<int>> channel;
    // Starts with a value, so an empty result can only have come from receive().
    std::optional<std::unique_ptr<int>> result = std::make_unique<int>(0);
    std::thread consumer([&] { result = channel.receive(); });
    std::this_thread::sleep_for(20ms);  // let it block
    channel.close();
    consumer.join();
    EXPECT_EQ(result, std::nullopt);

    Channel<int> buffered;
    buffered.send(1);
    buffered.close();
    EXPECT_FALSE(buffered.send(2));
    EXPECT_EQ(buffered.receive(), 1);
    EXPECT_EQ(buffered.tryReceive(), std::nullopt);
    EXPECT_EQ(buffered.receive(), std::nullopt);
}

TEST(Channel, CancellingTheTokenReleasesABlockedReceive) {
    Channel<int> channel;
    CancelToken token = CancelToken::create();
    // Starts non-empty for the same reason: the cancelled receive has to overwrite it.
    std::optional<int> result = -1;
    std::thread consumer([&] { result = channel.receive(token); });
    std::this_thread::sleep_for(20ms);
    token.cancel();
    consumer.join();
    EXPECT_EQ(result, std::nullopt);

    // Already cancelled: returns at once and leaves the item for others.
    channel.send(7);
    EXPECT_EQ(channel.receive(token), std::nullopt);
    // A default token cannot be cancelled, so this receive gets the 7 that the call before it left
    // behind.
    EXPECT_EQ(channel.receive(CancelToken()), 7);
}

TEST(Channel, ReceiveWithATokenStillDeliversItemsUntilCancelled) {
    Channel<int> channel;
    CancelToken token = CancelToken::create();
    std::thread producer([&] {
        for (int i = 0; i < 1000; ++i) channel.send(i);
        channel.close();
    });
    int expected = 0;
    while (auto item = channel.receive(token)) ASSERT_EQ(*item, expected++);
    producer.join();
    EXPECT_EQ(expected, 1000);
}

TEST(Channel, UnboundedKeepsEachProducersOrderAndLosesNothing) {
    constexpr int kProducers = 4;
    constexpr int kPerProducer = 20000;
    Channel<std::pair<int, int>> channel;
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        // Takes p by value, since the loop variable changes while the threads run.
        producers.emplace_back([&channel, p] {
            for (int i = 0; i < kPerProducer; ++i) channel.send({p, i});
        });
    }
    // Closing must wait for the last send, or later items would be refused. A thread of its own
    // does the waiting, so this one can drain the channel meanwhile.
    std::thread closer([&] {
        for (auto& t : producers) t.join();
        channel.close();
    });

    std::vector<int> next(kProducers, 0);
    int total = 0;
    while (auto item = channel.receive()) {
        // Producers may interleave, but each one's numbers must rise by one: (2,0), (0,0), (2,1)
        // passes, while (2,1) before (2,0) fails.
        ASSERT_EQ(item->second, next[static_cast<size_t>(item->first)]++) << "producer " << item->first;
        ++total;
    }
    closer.join();
    EXPECT_EQ(total, kProducers * kPerProducer);
    EXPECT_EQ(channel.droppedCount(), 0u);
}

TEST(Channel, KeepNewestRefusesZeroCapacity) {
    // The policy itself rejects the value, before a channel is built from it.
    EXPECT_THROW(ChannelPolicy::keepNewest(0), std::invalid_argument);
}
