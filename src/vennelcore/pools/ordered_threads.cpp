#include "vennelcore/pools/ordered_threads.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/process_rng.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/pools/executor.h"
#include "vennelcore/pools/messages.h"
#include "vennelcore/pools/task_registry.h"

namespace vennelcore::pools {

namespace {

// The calls of the batches in flight, by ticket. A pooled task carries only
// its ticket; the closure stays in this process.
struct CallTable {
  std::mutex mutex;
  std::int64_t next = 1;
  std::map<std::int64_t, std::function<void()>*> calls;
};

CallTable& call_table() {
  static CallTable table;
  return table;
}

Value ordered_thread_call(const TaskCall& call) {
  std::function<void()>* fn = nullptr;
  {
    auto& t = call_table();
    const std::lock_guard lock(t.mutex);
    const auto it = t.calls.find(call.args.at(0).as_int());
    if (it == t.calls.end()) throw KeyError(std::string(kOrderedThreadCall));
    fn = it->second;
  }
  (*fn)();
  return Value();
}

constexpr TaskEntry kOrderedTasks[] = {
    VZ_TASK(kOrderedThreadCall, ordered_thread_call),
};

// Removes the batch's tickets however the batch ends.
struct Tickets {
  std::vector<std::int64_t> ids;
  ~Tickets() {
    auto& t = call_table();
    const std::lock_guard lock(t.mutex);
    for (auto id : ids) t.calls.erase(id);
  }
};

}  // namespace

void run_calls_in_order(int n_jobs, std::vector<std::function<void()>> calls, std::string_view setting) {
  if (n_jobs < 1) raise<ValueError>(core::pyformat(messages::kOrderedPoolJobs, {Value(setting), Value(n_jobs)}));
  if (calls.empty()) return;
  register_tasks(kOrderedTasks);
  Tickets tickets;
  {
    auto& t = call_table();
    const std::lock_guard lock(t.mutex);
    for (auto& c : calls) {
      tickets.ids.push_back(t.next++);
      t.calls.emplace(tickets.ids.back(), &c);
    }
  }
  const core::ProcessRngGuard rng;
  FutureList futures;
  {
    const int workers = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(n_jobs), calls.size()));
    auto executor = make_thread_executor(workers);
    for (auto id : tickets.ids)
      futures.push_back(executor->submit(std::string(kOrderedThreadCall), Value::tuple({Value(id)}),
                                         Value(ValueMap{}), 0, 0));
    executor->shutdown(true);
  }
  for (auto& f : futures) f->result(std::nullopt);
}

}  // namespace vennelcore::pools
