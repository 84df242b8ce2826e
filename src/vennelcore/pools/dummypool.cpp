#include "vennelcore/pools/dummypool.h"

#include <fmt/format.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/pools/messages.h"
#include "vennelcore/pools/pool_support.h"
#include "vennelcore/pools/row_block_thread.h"
#include "vennelcore/pools/task_registry.h"
#include "vennelcore/pools/wire.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/storage/value.h"

namespace vennelcore::pools {

namespace {

constexpr std::string_view kWhat = "in-process task";

// What crosses a process boundary: the value written and read back.
Value through_the_wire(const Value& v) {
  return storage::loads_envelope<Value>(storage::decode_envelope(storage::dumps_obj(v), kWhat), kWhat);
}

}  // namespace

dummypool::dummypool(PoolArgs args, std::source_location where)
    : dummypool(std::move(args), "dummypool", where) {}

dummypool::dummypool(PoolArgs args, std::string pool_type, std::source_location where)
    : mppool(std::move(args), std::move(pool_type), where) {
  is_dummy = true;
}

void dummypool::submit(SubmitArgs a) {
  if (a.justcount) {
    num_tasks += 1;
    return;
  }
  refuse_on_row_block_thread(pool_type());
  if (!a.args.is_sequence()) {
    throw TypeError(fmt::format(fmt::runtime(messages::kArgsNotSequence), a.args.type_name()));
  }
  if (!a.kwargs.is_dict())
    throw TypeError(fmt::format(fmt::runtime(messages::kKwargsNotMap), a.kwargs.type_name()));
  if (find_task(a.function) == nullptr)
    throw KeyError(fmt::format(fmt::runtime(messages::kUnknownTask), a.function));
  // The task runs in this process: a task handle stays the caller's own.
  const Value* handle = a.kwargs.find(Value("task"));
  const Value task = handle ? *handle : Value();
  const Value call =
      through_the_wire(Value::tuple({Value::tuple(a.args.as_sequence()), kwargs_for_worker(a.kwargs)}));
  Value kwargs = call.at(1);
  if (handle) kwargs.set("task", task);
  const std::uint32_t seed = next_task_seed();
  Value result;
  std::optional<ErrorRecord> failure;
  // What the task changes in this process (its generators, the settings,
  // the title, the thread count) stays changed for the caller.
  try {
    result = through_the_wire(run_task(
        a.function, TaskCall{.args = call.at(0), .kwargs = kwargs, .attempt = task_attempt}, seed));
  } catch (const std::exception& e) {
    failure = record_of(e);
  }
  // Rebuilt from its record, as an error from a worker is.
  if (failure) rethrow(*failure);
  if (processor) processor.fn(a.out, result);
}

void dummypool::submit_tryget(SubmitArgs a) {
  submit(std::move(a));
}

std::unique_ptr<mppool> dummypool::make_twin(PoolArgs args) const {
  return std::make_unique<dummypool>(std::move(args), pool_type());
}

}  // namespace vennelcore::pools
