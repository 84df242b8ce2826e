#include "vennelcore/process/limits.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "vennelcore/config/config.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/process/handle.h"
#include "vennelcore/process/messages.h"

namespace vennelcore::process {

namespace {

// The resource type prlimit takes (an enum under glibc's GNU extensions).
using Resource = decltype(RLIMIT_NOFILE);

constexpr int kNoLimitValue = -1;  // RLIM_INFINITY read as a signed value

long target(std::optional<long> pid) {
  return pid.value_or(static_cast<long>(::getpid()));
}

long long to_signed(rlim_t v) {
  return v == RLIM_INFINITY ? -1 : static_cast<long long>(v);
}

rlim_t to_rlim(long long v) {
  return v < 0 ? RLIM_INFINITY : static_cast<rlim_t>(v);
}

[[noreturn]] void throw_errno(int err, long pid) {
  if (err == ESRCH) throw NoSuchProcess(pyformat(messages::kNoSuchProcess, pid));
  if (err == EPERM || err == EACCES) throw AccessDenied(pyformat(messages::kAccessDenied, pid));
  throw OSError(std::strerror(err));
}

LimitPair read_limit(long pid, int resource) {
  struct rlimit r {};
  if (::prlimit(static_cast<pid_t>(pid), static_cast<Resource>(resource), nullptr, &r) != 0) {
    throw_errno(errno, pid);
  }
  return {to_signed(r.rlim_cur), to_signed(r.rlim_max)};
}

void write_limit(long pid, int resource, LimitPair v) {
  const struct rlimit r { to_rlim(v.first), to_rlim(v.second) };
  if (::prlimit(static_cast<pid_t>(pid), static_cast<Resource>(resource), &r, nullptr) != 0) {
    throw_errno(errno, pid);
  }
}

LimitPair limit_with_setting(std::optional<long> pid, int resource, const char* setting) {
  const long p = target(pid);
  // Another process is looked up first, so that one that is gone is
  // reported as such; this process needs no lookup (the pools ask for their
  // own limit at every submission).
  if (p != static_cast<long>(::getpid())) {
    const Process check(p);
  }
  LimitPair v = read_limit(p, resource);
  const long long replacement = config::config().get_int(setting);
  if (v.first == -1) v.first = replacement;
  if (v.second == -1) v.second = replacement;
  return v;
}

}  // namespace

const std::vector<RlimitRow>& rlimit_table() {
  static const std::vector<RlimitRow> table = {
      // Not a resource: the value for no limit, as a signed number. Reading
      // it fails, so its entry reports no limits, and nothing raises it.
      {.name = "RLIM_INFINITY", .resource = kNoLimitValue},
      {.name = "RLIMIT_AS", .resource = RLIMIT_AS},
      {.name = "RLIMIT_CORE", .resource = RLIMIT_CORE},
      {.name = "RLIMIT_CPU", .resource = RLIMIT_CPU},
      {.name = "RLIMIT_DATA", .resource = RLIMIT_DATA},
      {.name = "RLIMIT_FSIZE", .resource = RLIMIT_FSIZE},
      {.name = "RLIMIT_LOCKS", .resource = RLIMIT_LOCKS},
      {.name = "RLIMIT_MEMLOCK", .resource = RLIMIT_MEMLOCK},
      {.name = "RLIMIT_MSGQUEUE", .resource = RLIMIT_MSGQUEUE},
      {.name = "RLIMIT_NICE", .resource = RLIMIT_NICE},
      {.name = "RLIMIT_NOFILE", .resource = RLIMIT_NOFILE},
      {.name = "RLIMIT_NPROC", .resource = RLIMIT_NPROC},
      {.name = "RLIMIT_RSS", .resource = RLIMIT_RSS},
      {.name = "RLIMIT_RTPRIO", .resource = RLIMIT_RTPRIO},
      {.name = "RLIMIT_RTTIME", .resource = RLIMIT_RTTIME},
      {.name = "RLIMIT_SIGPENDING", .resource = RLIMIT_SIGPENDING},
      {.name = "RLIMIT_STACK", .resource = RLIMIT_STACK},
  };
  return table;
}

void renice(std::optional<long> pid, std::optional<int> nice) {
  const long p = target(pid);
  Process check(p);
  if (!nice || *nice < -20 || *nice > 20) return;
  // Linux keeps a nice level per thread: set it on each one.
  bool refused = false;
  bool changed = false;
  std::error_code ec;
  const std::filesystem::path tasks = "/proc/" + std::to_string(p) + "/task";
  for (std::filesystem::directory_iterator it(tasks, ec), end; !ec && it != end; it.increment(ec)) {
    const id_t tid = static_cast<id_t>(std::stol(it->path().filename().string()));
    if (::setpriority(PRIO_PROCESS, tid, *nice) == 0) {
      changed = true;
      continue;
    }
    if (errno == EACCES || errno == EPERM) {
      refused = true;
    } else if (errno != ESRCH) {
      throw OSError(std::strerror(errno));
    }
  }
  if (refused) {
    logging::print_debug(pyformat(messages::kReniceRefused, *nice));
  } else if (changed) {
    logging::print_debug(pyformat(messages::kRenice, *nice));
  }
}

std::vector<RlimitEntry> get_all_rlimit(std::optional<long> pid) {
  const long p = target(pid);
  Process check(p);
  std::vector<RlimitEntry> out;
  for (const RlimitRow& row : rlimit_table()) {
    RlimitEntry e{.name = row.name, .resource = row.resource, .limits = std::nullopt};
    try {
      e.limits = read_limit(p, row.resource);
    } catch (const OSError&) {
    }
    out.push_back(std::move(e));
  }
  return out;
}

void reulimit(std::optional<long> pid, const logging::LoggerArg& logger) {
  const auto& cfg = config::config();
  if (!cfg.get_bool("ulimit_up_to_hard_limit")) return;
  const long p = target(pid);
  try {
    const std::vector<RlimitEntry> limits = get_all_rlimit(p);
    for (const RlimitEntry& e : limits) {
      if (!e.limits) continue;
      const auto [soft, hard] = *e.limits;
      if (soft == hard) continue;
      long long new_soft = hard;
      if (e.resource == RLIMIT_NOFILE || e.resource == RLIMIT_NPROC) {
        const long long cap = cfg.get_int(e.resource == RLIMIT_NOFILE ? "limit_nofile" : "limit_nproc");
        const long long hard_limit = hard == -1 ? cap : hard;
        new_soft = std::max(soft, std::min(cap, hard_limit));
      }
      try {
        write_limit(p, e.resource, {new_soft, hard});
        logging::loggerinfo(logger, pyformat(messages::kSetRlimit, e.name, soft, new_soft));
      } catch (const AccessDenied&) {
        logging::loggerdebug(logger, pyformat(messages::kSetRlimitRefused, e.name, soft, new_soft));
      } catch (const NoSuchProcess&) {
      } catch (const OSError& err) {
        logging::loggerdebug(logger, pyformat(messages::kSetUlimitFailed, err.what()));
        return;
      }
    }
  } catch (const NoSuchProcess&) {
  } catch (const OSError&) {
  } catch (const std::exception& err) {
    logging::loggerdebug(logger, pyformat(messages::kSetUlimitFailed, err.what()));
    throw;
  }
}

LimitPair get_nproc_limit(std::optional<long> pid) {
  return limit_with_setting(pid, RLIMIT_NPROC, "limit_nproc");
}

LimitPair get_file_limit(std::optional<long> pid) {
  return limit_with_setting(pid, RLIMIT_NOFILE, "limit_nofile");
}

}  // namespace vennelcore::process
