#pragma once
// The one parallel loop of the algorithm layers. Runs piece(i) for i in
// [0, count) on up to `threads` threads (0: one per core), the caller's among
// them, each piece wholly on one thread. Pieces must be independent and write
// only their own slots, so results never depend on the thread count. When
// pieces throw, all pieces still end, and the exception of the lowest index
// is rethrown, as a plain loop would have thrown it.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <thread>
#include <vector>

namespace velmora {

template <class F>
void parallelFor(int64_t count, F&& piece, unsigned threads = 0) {
    if (count <= 0) return;
    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
    const int64_t workers = std::min<int64_t>(threads, count);
    if (workers <= 1) {
        for (int64_t i = 0; i < count; ++i) piece(i);
        return;
    }
    std::vector<std::exception_ptr> errors(static_cast<size_t>(count));
    std::atomic<int64_t> next{0};
    const auto work = [&] {
        for (int64_t i = next++; i < count; i = next++) {
            try {
                piece(i);
            } catch (...) {
                errors[static_cast<size_t>(i)] = std::current_exception();
            }
        }
    };
    std::vector<std::thread> helpers;
    helpers.reserve(static_cast<size_t>(workers - 1));
    for (int64_t t = 1; t < workers; ++t) helpers.emplace_back(work);
    work();
    for (auto& helper : helpers) helper.join();
    for (const auto& error : errors)
        if (error) std::rethrow_exception(error);
}

}  // namespace velmora
