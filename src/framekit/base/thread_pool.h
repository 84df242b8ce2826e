#pragma once
// framekit's own worker threads. The pool is created on first use, sized by
// the process-wide `nthreads` setting, and never survives a fork(): the child
// marks it dead and builds a fresh one when it next needs threads.
#include <cstddef>
#include <exception>
#include <functional>
#include <vector>

namespace framekit {

// Number of threads framekit uses; default: the CPU count below.
// 0 means that count, a negative n that many fewer (at least 1).
void set_nthreads(int n);
int get_nthreads();

// The CPUs the process may run on, which the default and the relative
// thread counts start from (until it is set, the CPUs of the process's
// affinity mask, so a `taskset` narrows it; a CPU quota is told by the
// process's owner at start-up). n < 1 goes back to the mask's count.
void set_cpu_count(int n);
int cpu_count();

// Calls fn(chunk_begin, chunk_end) over [begin, end) split into chunks of at
// least min_chunk elements, on up to get_nthreads() threads (the caller
// included); returns when every chunk is done. The exception of the first
// failing chunk (in chunk order, as a serial loop would meet it) is rethrown
// here after all chunks stop. Nested calls from inside a
// chunk run serially.
void parallel_for(size_t begin, size_t end, const std::function<void(size_t, size_t)>& fn,
                  size_t min_chunk = 4096);
// Calls fn(i) for i in [0, n) with one task per index (for per-column work).
void parallel_tasks(size_t n, const std::function<void(size_t)>& fn);
// The same on at most max_threads threads (0: no limit beyond the setting's),
// each taking the next index when it is done with one. A failure is
// rethrown after the other threads have run their remaining indices.
void parallel_tasks(size_t n, const std::function<void(size_t)>& fn, size_t max_threads);
// Calls fn(i) for i in [0, n) as parallel_tasks does (on at most
// max_threads threads; 0: no limit beyond the setting's), each index to its
// end: element i of the result holds index i's failure (null where it ran
// through), for a caller that raises it later, at that index's turn.
std::vector<std::exception_ptr> parallel_tasks_keeping_errors(size_t n, const std::function<void(size_t)>& fn,
                                                              size_t max_threads = 0);
// The number of chunks parallel_for would use for n elements.
size_t parallel_chunks(size_t n, size_t min_chunk = 4096);

}  // namespace framekit
