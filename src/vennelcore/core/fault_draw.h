#pragma once
// The number a fault injection (the developers' crash and stall switches)
// compares with its probability. A task's generator is seeded again at the
// start of every try, so a rerun after the worker died would draw the very
// number that crashed it, and the crash would come back at every try until
// the retries run out, which no real crash does. A rerun (a try count above
// 0, the `reduce_count` of the task's keywords) draws afresh, from a
// generator of its own keyed by the task's draw and the try: the task's
// generator goes on from where every try leaves it, and a run stays
// repeatable.

#include <cstdint>

namespace vennelcore::core {

// One draw of the process's NumPy generator, uniform in [0, 1); on a rerun
// (`tries`, or the try of the task this thread runs, above 0) the keyed draw
// in its place.
double fault_injection_draw(std::int64_t tries);

// While one lives, the task this thread runs is try `attempt` of its call
// (0 the first): a one-task call's reruns of a task whose keywords carry no
// try count of their own draw afresh too. The previous value comes back
// at the end.
class TaskAttemptScope {
 public:
  explicit TaskAttemptScope(std::int64_t attempt);
  ~TaskAttemptScope();
  TaskAttemptScope(const TaskAttemptScope&) = delete;
  TaskAttemptScope& operator=(const TaskAttemptScope&) = delete;

 private:
  std::int64_t previous_;
};

}  // namespace vennelcore::core
