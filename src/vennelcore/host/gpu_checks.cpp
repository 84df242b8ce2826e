#include "vennelcore/host/gpu_checks.h"

#include <sstream>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/gpu/backend.h"
#include "vennelcore/gpu/counts.h"
#include "vennelcore/gpu/query.h"
#include "vennelcore/host/command.h"
#include "vennelcore/host/host_facts.h"
#include "vennelcore/host/messages.h"

namespace vennelcore::host {

namespace {
bool setting_not_zero(const char* key) {
  const Value v = config::config().get(key);
  return !(v.is_number() && v.as_double() == 0);
}
}  // namespace

void exit_if_gpus_configured(bool fatal) {
  if (fatal && setting_not_zero("num_gpus_per_experiment") && setting_not_zero("num_gpus_per_model"))
    throw ExitRequest(-1);
}

SmiStatus nvidia_smi_working(const logging::LoggerArg& logger, bool fatal, bool print_out,
                             double time_limit) {
  SmiStatus s;
  const ProgramRun r = run_program({"nvidia-smi"}, {.timeout = time_limit});
  if (r.not_found) {
    s.err = r.start_error;
    return s;
  }
  if (r.ok()) {
    if (!is_valid_utf8(r.out)) throw ValueError("nvidia-smi output is not valid UTF-8");
    if (print_out)
      for (const std::string& line : split_lines_keep(r.out)) logging::loggerinfo(logger, line);
    s.got_nvidia_smi = true;
    return s;
  }
  if (r.timed_out) {
    s.err = core::pyformat("nvidia-smi did not finish within %g seconds", Value(time_limit));
  } else if (r.exit_status) {
    if (!is_valid_utf8(r.out)) throw ValueError("nvidia-smi output is not valid UTF-8");
    s.err = r.out;
  } else {
    s.err = r.start_error.empty() ? std::string("nvidia-smi ended by a signal") : r.start_error;
  }
  if (s.err.find(messages::kDriverMismatch) != std::string::npos) {
    logging::loggerinfo(logger, s.err);
    s.mismatch = true;
    logging::loggererror(logger, std::string(messages::kRestartAdvice));
    exit_if_gpus_configured(fatal);
  }
  return s;
}

bool check_gpu_persistence_subprocess() {
  bool bad = false;
  if (gpu::get_num_gpus_per_experiment() > 0) {
    const auto devices = gpu::gpu_backend()->devices();
    const int n = gpu::get_num_gpus_per_experiment();
    for (int i = 0; i < n; ++i) {
      if (static_cast<std::size_t>(i) >= devices.size())
        throw RuntimeError("no GPU at index " + std::to_string(i));
      if (!devices[static_cast<std::size_t>(i)].persistence && !is_in_docker()) bad = true;
    }
  }
  return bad;
}

Value check_gpu_persistence_task(const ValueMap&) {
  return Value(check_gpu_persistence_subprocess());
}

void check_gpu_persistence(const logging::LoggerArg& logger) {
  bool bad = true;
  try {
    const Value r = gpu::run_gpu_task("check_gpu_persistence_subprocess", {});
    bad = r.truthy();
  } catch (const Exception&) {
    bad = true;
  }
  if (!bad) return;
  logging::loggererror(logger, std::string(messages::kGpuStatusFailed));
  logging::loggererror(logger, std::string(messages::kPersistenceAdvice));
  throw ExitRequest(-1);
}

void check_clinfo(const logging::LoggerArg& logger) {
  const ProgramRun r = run_program({"clinfo"}, {.timeout = 30});
  if (r.not_found || r.timed_out) {
    logging::loggererror(logger, std::string(messages::kOpenClStatusFailed));
    logging::loggererror(logger, std::string(messages::kNoClinfo));
    throw ExitRequest(-1);
  }
  if (!r.ok())
    throw OSError(
        fmt::format(messages::kCommandFailed, "clinfo",
                    r.exit_status ? "exit status " + std::to_string(*r.exit_status) : r.start_error));
  if (!is_valid_utf8(r.out)) throw ValueError("clinfo output is not valid UTF-8");
  const std::vector<std::string> lines = split_lines_keep(r.out);
  Value printed = Value::list();
  for (const auto& l : lines) printed.append(Value(l));
  logging::loggerinfo(logger, core::py_repr(printed));
  const std::string* platforms = nullptr;
  for (const auto& l : lines) {
    if (l.find("Number of platforms") != std::string::npos) {
      platforms = &l;
      break;
    }
  }
  if (!platforms) throw ValueError(std::string(messages::kNoPlatformLines));
  std::istringstream words(*platforms);
  std::vector<std::string> fields;
  for (std::string w; words >> w;) fields.push_back(w);
  if (fields.size() < 4) throw IndexError("list index out of range");
  std::size_t pos = 0;
  const long number = std::stol(fields[3], &pos);
  if (pos != fields[3].size())
    throw ValueError("invalid literal for int() with base 10: " + core::py_repr_string(fields[3]));
  long cuda_lines = 0;
  for (const auto& l : lines)
    if (l.find("NVIDIA CUDA") != std::string::npos) ++cuda_lines;
  if (number != 1 || cuda_lines == 0) {
    logging::loggererror(logger, std::string(messages::kOpenClStatusFailed));
    logging::loggererror(logger, core::pyformat(messages::kWrongPlatforms, cuda_lines - 1));
    throw ExitRequest(-1);
  }
}

}  // namespace vennelcore::host
