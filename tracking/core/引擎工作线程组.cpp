/*
 * Threads are taken out of the list under the mutex but joined after it is released, so a long
 * join does not block other users of the list.
 */
#include "tracking/core/引擎工作线程组.h"

#include <algorithm>
#include <iterator>

namespace velmora {

std::vector<引擎工作线程组::线程> 引擎工作线程组::取出(bool 仅已结束) {
    std::lock_guard lock(锁_);
    // Running threads go to the front, so everything from the returned position on has finished.
    auto it = 仅已结束 ? std::partition(线程_.begin(), 线程_.end(), [](const 线程& t) { return !*t.已结束; })
                       : 线程_.begin();
    std::vector<线程> out;
    std::move(it, 线程_.end(), std::back_inserter(out));
    线程_.erase(it, 线程_.end());
    return out;
}

void 引擎工作线程组::启动(std::function<void()> 工作) {
    for (auto& t : 取出(true)) t.句柄.join();
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread handle([work = std::move(工作), done] {
        // 工作 must not throw: an exception leaving a std::thread ends the process.
        work();
        *done = true;
    });
    std::lock_guard lock(锁_);
    线程_.push_back({std::move(handle), done});
}

void 引擎工作线程组::全部等待结束() {
    for (auto& t : 取出(false))
        if (t.句柄.joinable()) t.句柄.join();
}

}  // namespace velmora
