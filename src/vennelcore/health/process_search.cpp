/*
 * Searches /proc for processes by text or title prefix, and works out from the output of `df`
 * which block device holds a directory. The searches read one process at a time, so a process that
 * ends during a scan is skipped and the scan goes on. A ProcessId collected by
 * find_procs_containing can be given to process_exists later. The device passes from
 * get_ping_device through ping_device_from_df to df_device and strip_dev, and a step that cannot
 * get it yields none instead of an error.
 */
#include "vennelcore/health/process_search.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <unordered_set>

#include "vennelcore/config/config.h"
#include "vennelcore/config/load_time.h"
#include "vennelcore/core/utf8.h"
#include "vennelcore/health/format.h"
#include "vennelcore/health/messages.h"
#include "vennelcore/host/command.h"
#include "vennelcore/process/handle.h"
#include "vennelcore/process/reap.h"
#include "vennelcore/system/command.h"
#include "vennelcore/system/procfs.h"

namespace vennelcore::health {

namespace fs = std::filesystem;
namespace procfs = system::procfs;

std::vector<long> find_procs_with_name(const std::string& name) {
  std::vector<long> out;
  for (long pid : procfs::list_pids()) {
    procfs::ProcError err = procfs::ProcError::None;
    auto st = procfs::pid_stat(pid, err);
    if (!st) continue;
    // The kernel cuts an ordinary program's comm to 15 characters, so a longer `name` can only
    // match in one of the two tests below. Each hit moves on to the next pid, which keeps a pid
    // from being listed twice.
    if (st->comm.find(name) != std::string::npos) {
      out.push_back(pid);
      continue;
    }
    // Reading this link can be refused for another user's process; the error code then lets the
    // search fall through to the command line.
    std::error_code ec;
    auto exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
    if (!ec && !exe.empty() && exe.filename().string().find(name) != std::string::npos) {
      out.push_back(pid);
      continue;
    }
    auto cmd = procfs::pid_cmdline(pid, err);
    // Kernel threads have an empty command line, so the emptiness test must come before the first
    // word is read.
    if (cmd && !cmd->empty() && (*cmd)[0].find(name) != std::string::npos) out.push_back(pid);
  }
  return out;
}

namespace {

// Appends to the three vectors together, so that one index means the same process in each of them.
// A title that ends right after the pattern still counts, with an empty key.
void test_title(const process::Process& p, const std::string& pattern, std::size_t key_length,
                TitleMatches& out) {
  const std::string name = process::getprocname(p);
  if (name.size() < pattern.size() || name.compare(0, pattern.size(), pattern) != 0) return;
  // The key is `key_length` characters, not bytes: a UTF-8 sequence counts
  // once, a byte that starts none counts alone.
  std::size_t end = pattern.size();
  // With pattern "ab", key_length 3 and title "abxéyz", `end` goes 2, 3, 5, 6 and the key is
  // "xéy", four bytes long.
  for (std::size_t n = 0; n < key_length && end < name.size(); ++n)
    end += std::max<std::size_t>(core::utf8_sequence_length(name, end), 1);
  std::string key = name.substr(pattern.size(), end - pattern.size());
  out.pids.push_back(p.pid());
  out.pid_key_pair.push_back(std::to_string(p.pid()) + "_" + key);
  out.keys.push_back(std::move(key));
}

}  // namespace

TitleMatches get_pids_starts_with_pattern(std::optional<long> ppid, std::optional<std::string> pattern,
                                          std::optional<std::int64_t> key_length) {
  // The defaults are the settings as they stood at start-up; callers that
  // want the live values pass them.
  const bool at_load = config::initialized();
  const std::string pat = pattern   ? *pattern
                          : at_load ? config::load_time().task_sync_mark
                                    : config::config().get_string("task_sync_mark");
  const std::int64_t len = key_length ? *key_length
                           : at_load  ? config::load_time().task_sync_key_length
                                      : config::config().get_int("task_sync_key_length");
  // Must come before the casts below: a negative length turned into size_t would become a huge one
  // and take the whole rest of the title as key.
  if (len < 0) throw ValueError("key_length must be 0 or more");
  TitleMatches out;
  try {
    // A root that is gone ends the search through the outer catch, while a descendant that ends
    // meanwhile is dropped by the inner one and its siblings are still tested.
    process::Process parent(ppid.value_or(::getpid()));
    test_title(parent, pat, static_cast<std::size_t>(len), out);
    for (const auto& child : parent.children(true)) {
      try {
        test_title(child, pat, static_cast<std::size_t>(len), out);
      } catch (const process::NoSuchProcess&) {
      }
    }
  } catch (const process::NoSuchProcess&) {
  }
  return out;
}

std::vector<std::string> return_dups(const std::vector<std::string>& items) {
  std::unordered_set<std::string> seen;
  std::unordered_set<std::string> seen2;
  for (const auto& i : items) {
    // The second set takes an item from its second sighting on, so "a", "b", "a", "a" gives just
    // "a".
    if (!seen.insert(i).second) seen2.insert(i);
  }
  return {seen2.begin(), seen2.end()};
}

bool process_exists(const ProcessId& id) {
  procfs::ProcError err = procfs::ProcError::None;
  auto st = procfs::pid_stat(id.pid, err);
  // A stat that cannot be read gives false as well, the same answer as for an ended process.
  return st && st->starttime == id.start_ticks && st->state != 'Z';
}

std::vector<ProcessId> find_procs_containing(const std::string& text) {
  std::vector<ProcessId> out;
  // Every process of the host: a server run by another account is still the server.
  for (long pid : procfs::list_pids()) {
    try {
      process::Process p(pid);
      if (p.name().find(text) != std::string::npos ||
          process::getprocname(p).find(text) != std::string::npos) {
        // The start time is stored with the pid so that process_exists can later tell this process
        // from another that got the same number.
        out.push_back({.pid = pid, .start_ticks = p.start_ticks()});
      }
    } catch (const Exception&) {
    }
  }
  return out;
}

std::optional<std::string> df_device(const std::string& out) {
  const auto first = out.find('\n');
  if (first == std::string::npos) return std::nullopt;
  const auto second_end = out.find('\n', first + 1);
  const std::string line =
      out.substr(first + 1, second_end == std::string::npos ? std::string::npos : second_end - first - 1);
  // For a second line "/dev/sda1 100 40" this gives "/dev/sda1"; a line without a blank is
  // returned whole.
  return line.substr(0, line.find(' '));
}

// "/dev/mapper/x" becomes "mapper/x". "/de/dev/v/sda" becomes "/dev/sda" and stays so, because the
// search resumes where the erase was made.
std::string strip_dev(std::string device) {
  // One pass over the text, as a text replace makes it: what an erase
  // joins together is not searched again.
  for (auto pos = device.find("/dev/"); pos != std::string::npos; pos = device.find("/dev/", pos))
    device.erase(pos, 5);
  return device;
}

std::optional<std::string> ping_device_from_df(const logging::LoggerArg& logger, const std::string& out) {
  // Output that is not UTF-8 cannot be read as text: no device, nothing logged.
  for (std::size_t i = 0; i < out.size();) {
    const std::size_t n = core::utf8_sequence_length(out, i);
    // Returning on a zero length also keeps the loop from standing still at this byte.
    if (n == 0) return std::nullopt;
    i += n;
  }
  logging::loggerdebug(logger, std::string(msg::kFileSystemInfo) + out);
  auto device = df_device(out);
  if (!device) return std::nullopt;
  logging::loggerinfo(logger, printf_text(msg::kPhysicalDevice, device->c_str()));
  // The INFO line above shows the device as `df` printed it; the caller gets it without the
  // prefix.
  return strip_dev(*device);
}

std::optional<std::string> get_ping_device(const logging::LoggerArg& logger, const std::string& tmp_dir) {
  try {
    // `df` found by name on the search path, run without a shell and
    // without a time limit.
    const std::optional<std::string> df = host::find_program("df");
    if (!df) return std::nullopt;
    // The directory is passed as an argument of its own, so blanks in it need no quoting.
    auto r = system::run_command(
        {*df, tmp_dir}, {.timeout = std::numeric_limits<double>::infinity(), .capture_stderr = false});
    return ping_device_from_df(logger, r.out);
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace vennelcore::health
