/*
 * Gives engine functions a way to log their own name and parameters, return them as a map, or time
 * a call. The caller fills in LocalArgs by hand, and the logging function is passed in, with the
 * debug level as default.
 */
#include "vennelcore/host/diagnostics.h"

#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/host/messages.h"
#include "vennelcore/system/console.h"

namespace vennelcore::host {

void loggerdebug_fn(const logging::LoggerArg& logger, const Value& message) {
  logging::loggerdebug(logger, message);
}

void show_local_args(const LocalArgs& args, const logging::LoggerArg& logger, const LogFn& func) {
  func(logger, Value("function name \"" + args.function + "\""));
  Value lines = Value::list();
  for (const auto& [name, value] : args.parameters)
    lines.append(Value(core::pyformat("    %s = %s", name, value)));
  // One message: the list in its printed form, in a single record.
  func(logger, Value(core::py_repr(lines)));
}

ValueMap get_local_args_dict(const LocalArgs& args) {
  ValueMap m;
  for (const auto& [name, value] : args.parameters) m.set(Value(name), value);
  return m;
}

Measured measureit(std::string qualified_name, Measured method) {
  // Name and method are moved into the closure, so the wrapper owns both and can outlive the call
  // that made it. A method that throws passes its exception on, and no timing line is printed.
  return [name = std::move(qualified_name), method = std::move(method)](const std::vector<Value>& a,
                                                                        const ValueMap& kw) {
    const auto start = std::chrono::system_clock::now();
    Value result = method(a, kw);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::system_clock::now() - start).count();
    system::write_all(
        1, core::pyformat(messages::kMeasureit, name, a.empty() ? Value("NA") : a.front(), ms) + "\n");
    return result;
  };
}

}  // namespace vennelcore::host
