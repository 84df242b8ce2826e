/*
 * Shapes library answers into plain lists and totals for logging and statistics. The list queries
 * pass their answer through `inventory_from`, which checks and trims it, and fall back to
 * `zero_gpu_info` when anything throws, so callers can index the result without checking for
 * failure. `get_gpus_free_memory` and `get_gpu_info_track` build on `get_gpu_info_safe`, and the
 * positions they read depend on the flags they pass.
 */
#include "vennelcore/gpu/inventory.h"

#include <cmath>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/gpu/counts.h"
#include "vennelcore/gpu/messages.h"
#include "vennelcore/gpu/query.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/logging/wrappers.h"

namespace vennelcore::gpu {

namespace {
std::string error_text(const std::exception& e) {
  if (const auto* err = dynamic_cast<const Error*>(&e)) return err->py_str();
  return e.what();
}
Value as_list(const Value& v) {
  if (!v.is_sequence()) throw TypeError("GPU query element is not a sequence");
  return Value::list(v.as_sequence());
}
}  // namespace

// The shape matches a real answer so that callers can index it. For 2 GPUs per experiment with
// usage it is [0, [0], [0], [0, 0]].
Value zero_gpu_info(bool return_usage) {
  Value out = Value::list({Value(0), Value::list({Value(0)}), Value::list({Value(0)})});
  if (return_usage) {
    Value zeros = Value::list();
    const int n = get_num_gpus_per_experiment();
    for (int i = 0; i < n; ++i) zeros.append(Value(0));
    out.append(zeros);
  }
  return out;
}

Value inventory_from(const Value& r, bool return_usage) {
  if (!r.is_sequence()) throw TypeError("GPU query gave no result");
  // The count plus two lists, or three with usage. Elements beyond that are dropped, and a shorter
  // answer throws, which the callers turn into the zero result.
  const std::size_t n = return_usage ? 4 : 3;
  if (r.size() < n) throw ValueError("not enough values to unpack (expected " + std::to_string(n) + ")");
  Value out = Value::list({r.at(0)});
  for (std::size_t i = 1; i < n; ++i) out.append(as_list(r.at(static_cast<std::int64_t>(i))));
  return out;
}

Value get_gpu_info_safe(bool return_memory, bool return_name, bool return_usage, bool return_free_memory,
                        bool server) {
  try {
    const Value r = get_gpu_info_c_safe({.return_memory = return_memory,
                                         .return_name = return_name,
                                         .return_usage = return_usage,
                                         .return_free_memory = return_free_memory},
                                        server);
    return inventory_from(r, return_usage);
  } catch (const std::exception& e) {
    logging::print_debug(core::pyformat(messages::kInfoSafeException, error_text(e)));
    return zero_gpu_info(return_usage);
  }
}

Value get_gpu_info_unsafe(bool return_memory, bool return_name, bool return_usage) {
  try {
    // Calls the backend directly, with no child, so state that a vendor library sets up stays in
    // this process.
    const Value r = gpu_backend()->get_gpu_info_c(
        {.return_memory = return_memory, .return_name = return_name, .return_usage = return_usage});
    return inventory_from(r, return_usage);
  } catch (...) {
    return zero_gpu_info(return_usage);
  }
}

Value get_gpus_free_memory() {
  // With memory and free memory asked for and no names, element 2 of the answer is the free-memory
  // list; asking for names would change that layout.
  return get_gpu_info_safe(true, false, false, true).at(2);
}

GpuInfo get_gpu_info_track() {
  const Value info = get_gpu_info_safe(true, true, false);
  GpuInfo g;
  g.num_gpus = info.at(0).as_int();
  double sum = 0;
  for (const Value& m : info.at(1).as_list()) sum += m.as_double();
  // Bytes to units of 1024^3, rounded once after summing: two GPUs of 16 such units give 32. In
  // the default rounding mode a half goes to the even neighbour, so 2.5 becomes 2.
  g.gpu_memory_in_gb = static_cast<std::int64_t>(std::nearbyint(sum / 1024.0 / 1024.0 / 1024.0));
  const Value& names = info.at(2);
  // After a failure the names are [0], so the type is the integer 0 there as well as for an empty
  // list.
  g.gpu_type = names.empty() ? Value(0) : names.at(0);
  return g;
}

std::tuple<Value, std::string, std::string> return_gpu_info(const std::filesystem::path& tmp_dir,
                                                            const logging::LoggerArg& logger) {
  // Query and logging both run inside the funnelled function, so what either writes to the two
  // descriptors ends up in the returned texts.
  return logging::wrap_funnel_func(tmp_dir, [&] {
    const Value r = get_gpu_info_c_safe({.verbose = true});
    // Without a usable logger the elements are not logged, but the answer is still returned.
    if ((logger.logger() || logger.is_discard()) && r.is_sequence()) {
      for (const Value& item : r.as_sequence()) logging::loggerinfo(logger, item);
    }
    return r;
  });
}

int ngpus_vis_another() {
  return ngpus_vis();
}

// Sums in a double, exact up to 2^53 bytes, and answers 0 for any exception, including an answer
// without a memory list.
std::int64_t totalmem_gpus_unsafe() {
  try {
    const Value r = get_gpu_info_c_safe({.return_memory = true});
    double sum = 0;
    for (const Value& m : r.at(1).as_sequence()) sum += m.as_double();
    return static_cast<std::int64_t>(sum);
  } catch (...) {
    return 0;
  }
}

}  // namespace vennelcore::gpu
