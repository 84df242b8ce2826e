#include "vennelcore/worker/node_task.h"

#include "vennelcore/core/errors.h"
#include "vennelcore/system/console.h"
#include "vennelcore/worker/recipes.h"
#include "vennelcore/worker/task.h"

namespace vennelcore::worker {

void print_error(const std::exception& e) {
  std::string text = "Traceback (most recent call last):\n";
  if (const auto* err = dynamic_cast<const Error*>(&e)) text += err->stack_text();
  if (!text.empty() && text.back() != '\n') text += '\n';
  text += traceback_line_of(e) + "\n";
  try {
    system::write_all(2, text);
  } catch (const std::exception&) {
  }
}

Value run_node_task(const pools::TaskCall& call) {
  auto task = Task::from_value(call.kwargs.get("task"));
  ValueMap params = call.kwargs.get("params").as_dict();
  try {
    RecipeFn fn = find_recipe(task->method);
    if (!fn) throw KeyError(task->method);
    fn(task, std::move(params));
  } catch (const std::exception& e) {
    print_error(e);
    return Value::dict(
        {{"error", py_str_of_error(e)}, {"final", task->final_reported()}, {"returned", task->returned()}});
  }
  return Value::dict({{"error", Value()}, {"final", task->final_reported()}, {"returned", task->returned()}});
}

}  // namespace vennelcore::worker
