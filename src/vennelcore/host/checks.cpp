#include "vennelcore/host/checks.h"

#include <filesystem>
#include <regex>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/host/command.h"
#include "vennelcore/host/facts.h"
#include "vennelcore/host/messages.h"
#include "vennelcore/system/bytes2human.h"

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
  // A data directory that does not exist yet is measured on the file
  // system it will be made on (diskinfo); a check creates nothing.
  const std::string dir = cfg->get_string("data_directory");
  const DiskInfo d = diskinfo(*cfg);
  if (!d.measured) throw RuntimeError(fmt::format(messages::kDiskUnmeasurable, dir, d.error));
  if (logger.logger() || logger.is_discard()) {
    logging::loggerinfo(logger, core::pyformat(messages::kFsSize, bytes2human(d.total_disk)));
    logging::loggerinfo(logger, core::pyformat(messages::kFsAvailable, bytes2human(d.avail_disk)));
  }
  if (d.avail_disk < d.limit_disk)
    throw RuntimeError(
        fmt::format(messages::kNotEnoughDisk, bytes2human(d.limit_disk), bytes2human(d.avail_disk)));
}

void check_java(const logging::LoggerArg& logger) {
  const ProgramRun banner = run_program({"java", "-version"}, {.timeout = 30, .capture_stderr = true});
  if (banner.timed_out) throw TimeoutError(std::string(messages::kJavaTimeout));
  if (!banner.ok()) {
    logging::loggererror(logger, std::string(messages::kNoJava));
    throw ExitRequest(-1);
  }
  // The runtime is acceptable when its banner names version 1.7 or 1.8.
  static const std::regex accepted(R"re(version "1\.[78][."])re");
  if (!std::regex_search(banner.err, accepted)) {
    logging::loggererror(logger, core::pyformat(messages::kWrongJava, banner.err));
    throw ExitRequest(-1);
  }
}

}  // namespace vennelcore::host
