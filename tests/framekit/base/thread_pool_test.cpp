#include "framekit/base/thread_pool.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace framekit {
namespace {

// A process pinned to one CPU counts one, and its default thread count
// follows; a count set by the owner wins over the mask.
TEST(ThreadPool, CpuCountFollowsTheAffinityMask) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(sched_getcpu() < 0 ? 0 : sched_getcpu(), &one);
        if (sched_setaffinity(0, sizeof(one), &one) != 0) _exit(3);
        set_cpu_count(0);
        set_nthreads(0);
        if (cpu_count() != 1 || get_nthreads() != 1) _exit(1);
        set_cpu_count(5);
        _exit(cpu_count() == 5 ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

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
