#include "framekit/base/thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace framekit {
namespace {

// A limit on the threads runs every index once and never more than that
// many at a time, whatever the pool's size.
TEST(ThreadPool, TasksKeepToTheirThreadLimit) {
    const int saved = get_nthreads();
    set_nthreads(8);
    for (size_t limit : {1u, 2u, 3u}) {
        std::vector<std::atomic<int>> runs(40);
        std::atomic<int> running{0}, most{0};
        parallel_tasks(
            runs.size(),
            [&](size_t i) {
                const int now = ++running;
                for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                ++runs[i];
                --running;
            },
            limit);
        EXPECT_LE(most.load(), static_cast<int>(limit));
        for (const auto& r : runs) EXPECT_EQ(r.load(), 1);
    }
    set_nthreads(saved);
}

}  // namespace
}  // namespace framekit
