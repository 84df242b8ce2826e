#include "vennelcore/host/checks.h"

#include <cstdio>
#include <filesystem>

#include "vennelcore/config/config.h"
#include "vennelcore/config/masking.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/host/command.h"
#include "vennelcore/host/facts.h"
#include "vennelcore/host/messages.h"
#include "vennelcore/system/bytes2human.h"
#include "vennelcore/system/program_files.h"

namespace vennelcore::host {

using system::bytes2human;

void check_memory() {
  const double total = static_cast<double>(get_vm_available_and_total().second);
  const double limit = config::config().get_double("memory_limit_gb") * 1073741824.0;
  if (total < limit)
    throw RuntimeError(fmt::format(messages::kNotEnoughMemory, bytes2human(limit), bytes2human(total)));
  const auto mode = get_proc_overcommit();
  if (!mode || mode->empty()) throw RuntimeError(std::string(messages::kOvercommitUnreadable));
  const long first = mode->front();
  if (first != 0 && first != 1) throw RuntimeError(core::pyformat(messages::kOvercommit, first));
}

void check_disk(const logging::LoggerArg& logger) {
  const auto cfg = config::config().snapshot();
  // A file system that cannot be measured (a data directory that does not
  // exist yet among them) reads as 0B of 0B against a limit of 0, which
  // passes; a check creates nothing.
  const DiskInfo d = diskinfo(*cfg);
  if (logger.logger() || logger.is_discard()) {
    logging::loggerinfo(logger, core::pyformat(messages::kFsSize, bytes2human(d.total_disk)));
    logging::loggerinfo(logger, core::pyformat(messages::kFsAvailable, bytes2human(d.avail_disk)));
  }
  if (d.avail_disk < d.limit_disk)
    throw RuntimeError(
        fmt::format(messages::kNotEnoughDisk, bytes2human(d.limit_disk), bytes2human(d.avail_disk)));
}

namespace {

// What a run of "java" printed on its standard output goes on to ours.
void pass_on_output(const ProgramRun& run) {
  std::fwrite(run.out.data(), 1, run.out.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

std::filesystem::path version_check_program() {
  const std::filesystem::path installed = system::installed_data_dir() / "resources" / kVersionCheckJar;
  const std::filesystem::path built = system::program_dir() / "resources" / kVersionCheckJar;
  std::error_code ec;
  for (const auto& p : {installed, built})
    if (!system::program_dir().empty() && std::filesystem::is_regular_file(p, ec)) return p;
  throw FileNotFoundError(core::pyformat(messages::kNoVersionCheck, Value(installed.string())));
}

void check_java(const logging::LoggerArg& logger) {
  const ProgramRun banner = run_program({"java", "-version"}, {.timeout = 30, .capture_stderr = true});
  pass_on_output(banner);
  if (banner.timed_out) throw TimeoutError(std::string(messages::kJavaTimeout));
  if (!banner.ok()) {
    logging::loggererror(logger, std::string(messages::kNoJava));
    throw ExitRequest(-1);
  }
  // The runtime itself says whether it is acceptable, through the version
  // check it runs; the message shows the banner of the first run.
  const ProgramRun check = run_program({"java", "-jar", version_check_program().string()}, {.timeout = 30});
  pass_on_output(check);
  if (check.timed_out) throw TimeoutError(std::string(messages::kJavaTimeout));
  if (!check.ok()) {
    // The banner starts with the options the runtime picked up from its
    // environment ("Picked up JAVA_TOOL_OPTIONS: -D..."): their secrets
    // are masked.
    logging::loggererror(logger, core::pyformat(messages::kWrongJava, config::mask_protected_settings(banner.err)));
    throw ExitRequest(-1);
  }
}

}  // namespace vennelcore::host
