#include "framekit/base/thread_pool.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace framekit {

namespace {

// 0: not set, the hardware's thread count.
std::atomic<int> g_cpu_count{0};

// The CPUs this process may run on (a `taskset` or a container's cpuset
// narrows them), else the machine's.
int hardware_threads() {
    if (const int set = g_cpu_count.load(); set > 0) return set;
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof(allowed), &allowed) == 0) {
        if (const int n = CPU_COUNT(&allowed); n > 0) return n;
    }
    unsigned n = std::thread::hardware_concurrency();
    return n ? static_cast<int>(n) : 1;
}

// True on pool threads and inside a parallel region, so that nested calls
// run on the calling thread instead of waiting on a pool they occupy.
thread_local bool t_in_parallel = false;

class Pool {
  public:
    explicit Pool(int nworkers) {
        workers_.reserve(static_cast<size_t>(nworkers));
        try {
            for (int i = 0; i < nworkers; ++i) workers_.emplace_back([this] { run(); });
        } catch (...) {
            // No thread to be had (resources exhausted): stop the ones
            // started, so that the error reaches the caller instead of a
            // joinable std::thread ending the process.
            shutdown();
            throw;
        }
    }
    ~Pool() { shutdown(); }
    size_t nworkers() const { return workers_.size(); }
    void submit(std::function<void()> task) {
        {
            std::lock_guard lk(mu_);
            tasks_.push_back(std::move(task));
        }
        cv_.notify_one();
    }

  private:
    void shutdown() {
        {
            std::lock_guard lk(mu_);
            stop_ = true;
        }
        cv_.notify_all();
        for (auto& t : workers_)
            if (t.joinable()) t.join();
    }
    void run() {
        t_in_parallel = true;
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lk(mu_);
                cv_.wait(lk, [this] { return stop_ || !tasks_.empty(); });
                if (stop_ && tasks_.empty()) return;
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            task();
        }
    }
    std::vector<std::thread> workers_;
    std::deque<std::function<void()>> tasks_;
    std::mutex mu_;
    std::condition_variable cv_;
    bool stop_ = false;
};

std::mutex g_mu;
std::shared_ptr<Pool> g_pool;
std::atomic<int> g_nthreads{0};  // 0: not set yet, use the hardware count
std::once_flag g_atfork_once;

void atfork_prepare() {
    g_mu.lock();
}
void atfork_parent() {
    g_mu.unlock();
}
void atfork_child() {
    // The child has only the forking thread. Forget the parent's pool
    // without destroying it (its threads are gone and its mutex may be
    // held); a new pool is made on first use.
    // Moving the pointer into storage that is never destroyed leaks the
    // pool on purpose: destroying it would join threads that do not exist.
    alignas(std::shared_ptr<Pool>) static unsigned char s_abandoned[sizeof(std::shared_ptr<Pool>)];
    if (g_pool) ::new (static_cast<void*>(s_abandoned)) std::shared_ptr<Pool>(std::move(g_pool));

    new (&g_mu) std::mutex();
}

std::shared_ptr<Pool> get_pool(int nthreads) {
    std::call_once(g_atfork_once, [] { pthread_atfork(atfork_prepare, atfork_parent, atfork_child); });
    std::lock_guard lk(g_mu);
    size_t want = static_cast<size_t>(std::max(0, nthreads - 1));
    if (!g_pool || g_pool->nworkers() != want) g_pool = std::make_shared<Pool>(static_cast<int>(want));
    return g_pool;
}

// One parallel job: chunks handed out through an atomic counter.
struct Job {
    const std::function<void(size_t, size_t)>* fn;
    size_t begin, end, chunk, nchunks;
    std::atomic<size_t> next{0};
    // Lowest chunk that has failed (SIZE_MAX: none). Chunks below it still
    // run, so the error kept is that of the first failing chunk, as a serial
    // loop would report it, whatever the threads' timing.
    std::atomic<size_t> failed_chunk{SIZE_MAX};
    std::exception_ptr error;
    std::mutex mu;
    std::condition_variable cv;
    size_t helpers_left = 0;

    void work() {
        for (;;) {
            size_t k = next.fetch_add(1, std::memory_order_relaxed);
            if (k >= nchunks || k > failed_chunk.load(std::memory_order_relaxed)) return;
            size_t b = begin + k * chunk;
            size_t e = std::min(end, b + chunk);
            try {
                (*fn)(b, e);
            } catch (...) {
                std::lock_guard lk(mu);
                if (k < failed_chunk.load(std::memory_order_relaxed)) {
                    error = std::current_exception();
                    failed_chunk.store(k, std::memory_order_relaxed);
                }
            }
        }
    }
};

// Runs `job` on the calling thread and as many pool workers as it has
// chunks for, waits for all of them, and rethrows the first chunk's error.
void run_job(Pool& pool, Job& job) {
    size_t helpers = std::min(pool.nworkers(), job.nchunks - 1);
    job.helpers_left = helpers;
    for (size_t h = 0; h < helpers; ++h) {
        pool.submit([&job] {
            job.work();
            std::lock_guard lk(job.mu);
            if (--job.helpers_left == 0) job.cv.notify_all();
        });
    }
    t_in_parallel = true;
    job.work();
    t_in_parallel = false;
    {
        std::unique_lock lk(job.mu);
        job.cv.wait(lk, [&] { return job.helpers_left == 0; });
    }
    if (job.error) std::rethrow_exception(job.error);
}

}  // namespace

void set_nthreads(int n) {
    g_nthreads = n > 0 ? n : std::max(1, hardware_threads() + n);
}

int get_nthreads() {
    int n = g_nthreads.load();
    return n > 0 ? n : hardware_threads();
}

void set_cpu_count(int n) {
    g_cpu_count = n > 0 ? n : 0;
}

int cpu_count() {
    return hardware_threads();
}

size_t parallel_chunks(size_t n, size_t min_chunk) {
    if (n == 0) return 0;
    size_t nth = static_cast<size_t>(get_nthreads());
    min_chunk = std::max<size_t>(1, min_chunk);
    size_t by_size = (n + min_chunk - 1) / min_chunk;
    // A few chunks per thread balance uneven work.
    return std::max<size_t>(1, std::min(by_size, nth * 4));
}

void parallel_for(size_t begin, size_t end, const std::function<void(size_t, size_t)>& fn, size_t min_chunk) {
    if (end <= begin) return;
    size_t n = end - begin;
    int nth = get_nthreads();
    size_t nchunks = parallel_chunks(n, min_chunk);
    if (nth <= 1 || nchunks <= 1 || t_in_parallel) {
        fn(begin, end);
        return;
    }
    auto pool = get_pool(nth);
    Job job;
    job.fn = &fn;
    job.begin = begin;
    job.end = end;
    job.chunk = (n + nchunks - 1) / nchunks;
    job.nchunks = (n + job.chunk - 1) / job.chunk;
    run_job(*pool, job);
}

void parallel_tasks(size_t n, const std::function<void(size_t)>& fn) {
    if (n == 0) return;
    int nth = get_nthreads();
    if (nth <= 1 || n == 1 || t_in_parallel) {
        for (size_t i = 0; i < n; ++i) fn(i);
        return;
    }
    std::function<void(size_t, size_t)> body = [&](size_t b, size_t e) {
        for (size_t i = b; i < e; ++i) fn(i);
    };
    // One index per chunk: parallel_for with min_chunk 1 gives up to
    // 4 × nthreads chunks, so split by hand to keep one task per index.
    auto pool = get_pool(nth);
    Job job;
    job.fn = &body;
    job.begin = 0;
    job.end = n;
    job.chunk = 1;
    job.nchunks = n;
    run_job(*pool, job);
}

void parallel_tasks(size_t n, const std::function<void(size_t)>& fn, size_t max_threads) {
    if (max_threads == 0 || n <= max_threads || max_threads >= static_cast<size_t>(get_nthreads())) {
        parallel_tasks(n, fn);
        return;
    }
    std::atomic<size_t> next{0};
    parallel_tasks(max_threads, [&](size_t) {
        for (size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < n;) fn(i);
    });
}

std::vector<std::exception_ptr> parallel_tasks_keeping_errors(size_t n, const std::function<void(size_t)>& fn,
                                                              size_t max_threads) {
  std::vector<std::exception_ptr> errors(n);
  parallel_tasks(
      n,
      [&](size_t i) {
        try {
          fn(i);
        } catch (...) {
          errors[i] = std::current_exception();
        }
      },
      max_threads);
  return errors;
}

}  // namespace framekit
