#include "platform/core/serial_executor.h"

#include <pthread.h>

namespace velmora {

std::string SerialExecutor::threadName(const std::string& name) {
    constexpr size_t kMaxBytes = 15;  // 16 with the terminating zero
    if (name.size() <= kMaxBytes) return name;
    size_t cut = kMaxBytes;
    // Back up over continuation bytes so a multi-byte character is not split.
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    return name.substr(0, cut);
}

SerialExecutor::SerialExecutor(std::string name) : name_(std::move(name)), worker_([this] { run(); }) {}

SerialExecutor::~SerialExecutor() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    worker_.join();
}

void SerialExecutor::enqueue(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void SerialExecutor::run() {
    pthread_setname_np(pthread_self(), threadName(name_).c_str());
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
        if (jobs_.empty()) return;  // stopping and drained
        std::function<void()> job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        job();  // a packaged_task: exceptions land in its future
        job = nullptr;
        lock.lock();
    }
}

}  // namespace velmora
