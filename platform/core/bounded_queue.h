#pragma once
// A blocking bounded queue between two pipeline stages: the shared channel
// for the items, a semaphore for the free places. Producers wait while it is
// full; stopping it releases a waiting producer and refuses everything after.
// One producer per queue.

#include <cstddef>
#include <optional>
#include <semaphore>
#include <utility>

#include "platform/core/channel.h"

namespace velmora {

template <class T>
class 有界队列 {
public:
    explicit 有界队列(std::ptrdiff_t 容量) : 空位_(容量) {}
    有界队列(const 有界队列&) = delete;
    有界队列& operator=(const 有界队列&) = delete;

    // Blocks while the queue is full. False (item dropped) once stopped.
    bool 送入(T item) {
        空位_.acquire();
        if (通道_.isClosed()) {
            空位_.release();   // pass the wake-up on
            return false;
        }
        return 通道_.send(std::move(item));
    }

    // Blocks until an item arrives; nothing once stopped and drained.
    std::optional<T> 取出() {
        auto item = 通道_.receive();
        if (item) 空位_.release();
        return item;
    }

    // Never blocks; nothing when the queue is empty.
    std::optional<T> 尝试取出() {
        auto item = 通道_.tryReceive();
        if (item) 空位_.release();
        return item;
    }

    // Idempotent; safe from any thread.
    void 停止() {
        通道_.close();
        空位_.release();
    }

private:
    Channel<T> 通道_;
    std::counting_semaphore<> 空位_;
};

}  // namespace velmora
