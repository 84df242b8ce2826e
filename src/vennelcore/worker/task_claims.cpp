#include "vennelcore/worker/task_claims.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/logging/experiment.h"
#include "vennelcore/storage/paths.h"
#include "vennelcore/storage/remove.h"

namespace fs = std::filesystem;

namespace vennelcore::worker {
namespace {

constexpr std::string_view kClaimedPrefix = "vennel_experiment_";

std::string this_host() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

// The kernel's start time of `pid` (clock ticks since boot): with the pid it
// names one process, as pids are reused.
std::optional<std::string> start_time_of(pid_t pid) {
  std::ifstream in(fmt::format("/proc/{}/stat", pid));
  std::string stat((std::istreambuf_iterator<char>(in)), {});
  const auto paren = stat.rfind(')');
  if (paren == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(paren + 1));
  std::string field;
  // After the name: state is field 3, start time field 22.
  for (int i = 3; i <= 22; ++i) {
    if (!(fields >> field)) return std::nullopt;
  }
  return field;
}

// Only names the node's layout gives its task folders.
bool claimable_name(const std::string& name) {
  if (!name.starts_with(kClaimedPrefix)) return false;
  try {
    storage::check_experiment_key(std::string_view(name).substr(kClaimedPrefix.size()));
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

// The run's two log files, which the experiment writes beside its folder.
std::vector<std::string> beside_folder(const std::string& folder_name) {
  const std::string key = folder_name.substr(kClaimedPrefix.size());
  return {logging::exp_log(key), logging::exp_log_anonymized(key)};
}

fs::path claim_path(const fs::path& folder) {
  return folder.parent_path() / kTaskClaimsDir / folder.filename();
}

bool owner_alive(const std::string& host, const std::string& pid_text, const std::string& start) {
  // Another host's processes cannot be seen from here: its claims stay.
  if (host != this_host()) return true;
  pid_t pid = 0;
  try {
    std::size_t used = 0;
    const long v = std::stol(pid_text, &used);
    if (used != pid_text.size() || v <= 0) return false;
    pid = static_cast<pid_t>(v);
  } catch (const std::exception&) {
    return false;
  }
  if (::kill(pid, 0) != 0 && errno == ESRCH) return false;
  const auto now = start_time_of(pid);
  return !now || *now == start;
}

}  // namespace

void claim_task_folder(const fs::path& folder) {
  const fs::path claim = claim_path(folder);
  std::error_code ec;
  fs::create_directories(claim.parent_path(), ec);
  if (ec && !fs::is_directory(claim.parent_path()))
    throw OSError("Cannot create " + claim.parent_path().string() + ": " + ec.message());
  const pid_t me = ::getpid();
  // Log files that are there already belong to an earlier run of the key:
  // only those the task is about to start are its own.
  std::string own_logs;
  if (claimable_name(folder.filename().string())) {
    for (const auto& name : beside_folder(folder.filename().string()))
      if (!fs::exists(fs::symlink_status(folder.parent_path() / name, ec))) own_logs += name + '\n';
  }
  std::random_device rd;
  const fs::path tmp =
      claim.parent_path() / fmt::format(".{}.{}.{:x}.part", folder.filename().string(), me, rd());
  {
    std::ofstream out(tmp, std::ios::trunc);
    out << this_host() << '\n' << me << '\n' << start_time_of(me).value_or("") << '\n' << own_logs;
    out.close();
    if (!out) {
      fs::remove(tmp, ec);
      throw OSError("Cannot write " + tmp.string());
    }
  }
  fs::rename(tmp, claim, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(tmp, ignored);
    throw OSError("Cannot write " + claim.string() + ": " + ec.message());
  }
}

void release_task_folder(const fs::path& folder) noexcept {
  std::error_code ec;
  fs::remove(claim_path(folder), ec);
}

std::size_t sweep_dead_task_folders(const fs::path& data_directory) noexcept {
  std::size_t removed = 0;
  try {
    const fs::path base = fs::absolute(data_directory).lexically_normal();
    const fs::path claims = base / kTaskClaimsDir;
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(claims, ec))) return 0;
    for (const auto& entry : fs::directory_iterator(claims, ec)) {
      const std::string name = entry.path().filename().string();
      if (!claimable_name(name) || !fs::is_regular_file(entry.symlink_status(ec))) continue;
      std::ifstream in(entry.path());
      std::string host, pid, start;
      std::getline(in, host);
      std::getline(in, pid);
      std::getline(in, start);
      if (owner_alive(host, pid, start)) continue;
      const fs::path folder = base / name;
      // The log files the claim names go too, when they are the run's own
      // files (a link is not).
      const auto logs = beside_folder(name);
      for (std::string log; std::getline(in, log);) {
        if (std::find(logs.begin(), logs.end(), log) == logs.end()) continue;
        if (fs::is_regular_file(fs::symlink_status(base / log, ec))) fs::remove(base / log, ec);
      }
      // The node makes real folders: a link under the name is not its own.
      if (fs::is_directory(fs::symlink_status(folder, ec))) {
        storage::remove(folder.string());
        if (!fs::exists(fs::symlink_status(folder, ec))) ++removed;
      }
      fs::remove(entry.path(), ec);
    }
  } catch (const std::exception&) {
  }
  return removed;
}

}  // namespace vennelcore::worker
