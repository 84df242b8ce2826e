#pragma once
// Diagnostics engine functions apply to themselves: their name and named
// parameters logged or returned, and call timing. C++ has no frame to
// inspect, so the caller names itself and its parameters:
//   host::show_local_args(logger, {"do_rundriver", {{"train", train}, {"seed", seed}}});

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "vennelcore/core/value.h"
#include "vennelcore/logging/helpers.h"

namespace vennelcore::host {

struct LocalArgs {
  std::string function;                                   // bare name
  std::vector<std::pair<std::string, Value>> parameters;  // declaration order, current values
};

// A logging function taking a logger and one message.
using LogFn = std::function<void(const logging::LoggerArg&, const Value&)>;
void loggerdebug_fn(const logging::LoggerArg& logger, const Value& message);

// Logs 'function name "<name>"', then the list ["    <name> = <value>", ...]
// as one message.
void show_local_args(const LocalArgs& args, const logging::LoggerArg& logger = nullptr,
                     const LogFn& func = loggerdebug_fn);
ValueMap get_local_args_dict(const LocalArgs& args);

// Wraps `method` (named `qualified_name`): each call prints
// "%r  args[0]=%r %2.2f ms" with the name, the first argument ("NA" when
// none) and the wall-clock duration.
using Measured = std::function<Value(const std::vector<Value>& args, const ValueMap& kwargs)>;
Measured measureit(std::string qualified_name, Measured method);

}  // namespace vennelcore::host
