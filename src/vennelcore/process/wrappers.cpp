#include "vennelcore/process/wrappers.h"

#include <chrono>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/process/messages.h"
#include "vennelcore/process/stack_files.h"
#include "vennelcore/process/title_scope.h"
#include "vennelcore/process/trace_events.h"
#include "vennelcore/process/trans_trace.h"
#include "vennelcore/system/proctitle.h"

namespace vennelcore::process {

namespace {

void set_if_absent(ValueMap& m, const char* key, Value v) {
  if (!m.contains(Value(key))) m.set(Value(key), std::move(v));
}

}  // namespace

TracedCallable trace(TracedCallable func) {
  const std::string name = func.name;
  return {name, [func = std::move(func)](const Value::List& args, ValueMap& kwargs) {
            TitleScope keep;
            ValueMap own = kwargs;
            set_if_absent(own, "proc_type", Value(kNormal));
            return traced_func(func, args, std::move(own));
          }};
}

TracedCallable tracemunge(TracedCallable func) {
  const std::string name = func.name;
  return {name, [func = std::move(func)](const Value::List& args, ValueMap& kwargs) {
            TitleScope keep;
            ValueMap own = kwargs;
            set_if_absent(own, "proc_type", Value(kNormal));
            own.erase(Value("description"));
            own.set(Value("uses_gpu"), Value(false));
            return traced_func(func, args, std::move(own));
          }};
}

TracedCallable tracetrans(TracedCallable func) {
  const std::string name = func.name;
  return {name, [func = std::move(func)](const Value::List& args, ValueMap& kwargs) {
            TitleScope keep;
            ValueMap own = kwargs;
            return tracedtrans_func(func, args, own);
          }};
}

TracedCallable debugextra(TracedCallable func, logging::LoggerArg logger) {
  const std::string name = func.name;
  return {name,
          [func = std::move(func), logger = std::move(logger)](const Value::List& args, ValueMap& kwargs) {
            ValueMap own = kwargs;
            return debugextra_func(func, args, own, logger);
          }};
}

TracedCallable cprofile(TracedCallable func) {
  const std::string name = func.name;
  return {name, [func = std::move(func)](const Value::List& args, ValueMap& kwargs) {
            ValueMap own = kwargs;
            return cprofile_func(func, args, own);
          }};
}

TracedCallable trace_exception(TracedCallable func) {
  const std::string name = func.name;
  return {name, [func = std::move(func)](const Value::List& args, ValueMap& kwargs) {
            ValueMap own = kwargs;
            return traced_exception_func(func, args, own);
          }};
}

Value traced_exception_func(const TracedCallable& func, const Value::List& args, ValueMap& kwargs) {
  try {
    return func.fn(args, kwargs);
  } catch (const std::exception&) {
    logging::print_debug(pyformat(messages::kTracedException, exception_text(std::current_exception())));
    throw;
  }
}

Value debugextra_func(const TracedCallable& func, const Value::List& args, ValueMap& kwargs,
                      const logging::LoggerArg& logger) {
  const std::string& name = func.name;
  const bool on = env_presence_switch("DEBUGEXTRA");
  // Without the switch at the start there is no saved title to go back to;
  // the end marks then stay off for this call.
  std::string saved;
  if (on) {
    if (logger.logger()) logging::loggerdebug(logger, name + ":begin.");
    saved = system::get_proctitle();
    system::set_proctitle(saved + "-" + name + ":begin");
  }
  Value result;
  try {
    result = func.fn(args, kwargs);
  } catch (const std::exception&) {
    if (on && env_presence_switch("DEBUGEXTRA")) {
      if (logger.logger()) logging::loggerdebug(logger, name + ":exception.");
      system::set_proctitle(saved + "-" + name + ":exception");
    }
    throw;
  }
  if (on && env_presence_switch("DEBUGEXTRA")) {
    if (logger.logger()) logging::loggerdebug(logger, name + ":end.");
    system::set_proctitle(saved);
  }
  return result;
}

Value cprofile_func(const TracedCallable& func, const Value::List& args, ValueMap& kwargs) {
  const auto start = std::chrono::steady_clock::now();
  Value result = func.fn(args, kwargs);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  logging::print_debug(std::string(messages::kProfileHeading));
  const std::string table = std::string(messages::kProfileColumns) + "\n" +
                            pyformat(messages::kProfileRow, 1, seconds, seconds, func.name) + "\n";
  ::fwrite(table.data(), 1, table.size(), stdout);
  ::fflush(stdout);
  return result;
}

}  // namespace vennelcore::process
