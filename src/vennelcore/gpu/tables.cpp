/*
 * Keeps the record of which process holds which GPU in two JSON files shared between processes,
 * one for current holders and one for past users. A slot's index is the GPU's number, and null
 * means free or unused. The load and save functions take no lock, so a caller that changes a table
 * must hold a GpuLock from the load through the save, or another process's change in between is
 * lost. Bad content is raised as an error by the loaders, and init_lock_file is what puts an empty
 * table in its place. Dead holders are found by comparing the table with /proc.
 */
#include "vennelcore/gpu/tables.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <framekit/base/temp_file.h>

#include "vennelcore/config/load_time.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pyjson.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/gpu/messages.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/system/procfs.h"

namespace vennelcore::gpu {

using core::pyformat;

// The text follows Python's tuple form: experiment "exp" with pid 4321 reads ('exp', 4321), and a
// table with that entry and a free slot reads [('exp', 4321), None].
std::string entry_text(const std::optional<UserEntry>& e) {
  if (!e) return "None";
  return "(" + core::py_repr_string(e->experiment_id) + ", " + std::to_string(e->pid) + ")";
}

std::string table_text(const UsageTable& t) {
  std::string s = "[";
  for (std::size_t i = 0; i < t.size(); ++i) s += (i ? ", " : "") + entry_text(t[i]);
  return s + "]";
}

std::string table_text(const PastUsageTable& t) {
  std::string s = "[";
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (i) s += ", ";
    if (!t[i]) {
      s += "None";
      continue;
    }
    s += "[";
    for (std::size_t k = 0; k < t[i]->size(); ++k) s += (k ? ", " : "") + entry_text((*t[i])[k]);
    s += "]";
  }
  return s + "]";
}

std::string ids_text(const std::vector<int>& ids) {
  std::string s = "[";
  for (std::size_t i = 0; i < ids.size(); ++i) s += (i ? ", " : "") + std::to_string(ids[i]);
  return s + "]";
}

std::string ids_text(const std::optional<std::vector<long>>& ids) {
  if (!ids) return "None";
  std::string s = "[";
  for (std::size_t i = 0; i < ids->size(); ++i) s += (i ? ", " : "") + std::to_string((*ids)[i]);
  return s + "]";
}

GpuFiles GpuFiles::from_load_time() {
  const auto& lt = config::load_time();
  return {.usage_file = lt.gpu_usage_file,
          .past_usage_file = lt.gpu_past_usage_file,
          .lock_file = lt.lock_file,
          .data_dir = lt.temporary_files_path,
          .ngpus_vis = lt.ngpus_vis};
}

GpuFiles GpuFiles::in_dir(const std::string& dir, int ngpus_vis) {
  return {.usage_file = config::join_data_path(dir, "gpu.usage.lock"),
          .past_usage_file = config::join_data_path(dir, "gpu.past_usage.lock"),
          .lock_file = config::join_data_path(dir, "gpu.lock"),
          .data_dir = dir,
          .ngpus_vis = ngpus_vis};
}

namespace {

Value read_table_json(const std::string& path) {
  const auto text = system::procfs::read_text_file(path);
  if (!text) {
    // A missing file gets its own error type because callers treat it differently from a damaged
    // one: check_if_gpu_lock_file_clear takes it to mean that no GPU is held.
    if (!std::filesystem::exists(path)) throw FileNotFoundError(fmt::format(messages::kTableMissing, path));
    throw OSError(fmt::format(messages::kTableBad, path, "cannot be read"));
  }
  Value v;
  try {
    v = parse_py_json(*text);
  } catch (const Exception& e) {
    throw ValueError(fmt::format(messages::kTableBad, path, e.message()));
  }
  if (!v.is_list()) throw ValueError(fmt::format(messages::kTableBad, path, "not a list"));
  return v;
}

UserEntry entry_of(const Value& v, const std::string& path) {
  // A valid entry looks like ["exp", 4321]. Zero and negative pids are refused, so later code can
  // compare a slot's pid with real processes without a special case.
  if (!v.is_list() || v.size() != 2 || !v.at(0).is_string() || !v.at(1).is_int() || v.at(1).as_int() <= 0)
    throw ValueError(fmt::format(messages::kTableBad, path, "an entry is not [experiment_id, pid]"));
  return {.experiment_id = v.at(0).as_string(), .pid = static_cast<long>(v.at(1).as_int())};
}

Value entry_json(const UserEntry& e) {
  return Value::list({Value(e.experiment_id), Value(e.pid)});
}

// The text goes to a temporary file first, and commit runs only when each earlier step left err at
// 0, so a write that fails halfway is never committed over the table.
void write_text_atomically(const std::string& text, const std::string& path) {
  framekit::TempFile tmp;
  int err = tmp.create(path);
  if (err == 0) err = tmp.set_mode(0660);
  std::size_t done = 0;
  while (err == 0 && done < text.size()) {
    // write may take fewer bytes than asked, so done advances by what was taken and the loop goes
    // on from there; an interrupted call is simply repeated.
    const ssize_t n = ::write(tmp.fd(), text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
    } else {
      done += static_cast<std::size_t>(n);
    }
  }
  if (err == 0) err = tmp.commit(false);
  if (err != 0) throw OSError(fmt::format(messages::kTableWriteFailed, path, std::strerror(err)));
}

}  // namespace

UsageTable load_usage_table(const std::string& path) {
  const Value v = read_table_json(path);
  UsageTable t;
  for (const Value& slot : v.as_list()) {
    if (slot.is_null()) {
      t.emplace_back();
    } else {
      t.emplace_back(entry_of(slot, path));
    }
  }
  return t;
}

// A null slot and an empty list stay distinct after loading: the first has no value, the second
// holds an empty vector.
PastUsageTable load_past_usage_table(const std::string& path) {
  const Value v = read_table_json(path);
  PastUsageTable t;
  for (const Value& slot : v.as_list()) {
    if (slot.is_null()) {
      t.emplace_back();
      continue;
    }
    if (!slot.is_list()) throw ValueError(fmt::format(messages::kTableBad, path, "a slot is not a list"));
    std::vector<UserEntry> entries;
    for (const Value& e : slot.as_list()) entries.push_back(entry_of(e, path));
    t.emplace_back(std::move(entries));
  }
  return t;
}

void save_usage_table(const UsageTable& t, const std::string& path) {
  Value v = Value::list();
  for (const auto& slot : t) v.append(slot ? entry_json(*slot) : Value());
  write_text_atomically(py_json_dumps(v), path);
}

void save_past_usage_table(const PastUsageTable& t, const std::string& path) {
  Value v = Value::list();
  for (const auto& slot : t) {
    if (!slot) {
      v.append(Value());
      continue;
    }
    Value entries = Value::list();
    for (const auto& e : *slot) entries.append(entry_json(e));
    v.append(entries);
  }
  write_text_atomically(py_json_dumps(v), path);
}

// This overload takes no lock itself, which lets release_gpus call it while holding one. A
// negative count is raised to 0 before the cast, which would otherwise turn it into a huge size; a
// count of 3 writes [null, null, null].
void init_lock_file(const std::string& file, int which, const std::string& why, int ngpus) {
  logging::print_debug(pyformat(messages::kInitLockFile, file, which, why));
  // Both tables start the same: a free slot and an unused one are both null.
  save_usage_table(UsageTable(static_cast<std::size_t>(std::max(ngpus, 0))), file);
}

void init_lock_file(const std::string& file, int which, const std::string& why) {
  init_lock_file(file, which, why, config::load_time().ngpus_vis);
}

// Not for a caller that already holds a GpuLock on the same file: flock treats a second open as a
// rival even within one process, so the wait would run out and the result be false.
bool init_lock_file_locked(const GpuFiles& files, const std::string& file, int which, const std::string& why,
                           double wait) {
  auto lock = GpuLock::acquire(files.lock_file, wait);
  if (!lock) return false;
  init_lock_file(file, which, why, files.ngpus_vis);
  return true;
}

std::optional<GpuLock> GpuLock::acquire(const std::string& lock_file, double timeout) {
  // O_CLOEXEC keeps the descriptor out of programs started by exec, which would otherwise go on
  // holding the lock after this process has let go.
  const int fd = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0660);
  if (fd < 0) throw OSError(fmt::format(messages::kLockOpenFailed, lock_file, std::strerror(errno)));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
  while (true) {
    // The lock is tried before the deadline is looked at, so a timeout of 0 still makes one
    // attempt. LOCK_NB makes a busy lock return at once, which is what lets the loop enforce the
    // deadline.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return GpuLock(fd);
    if (errno != EWOULDBLOCK && errno != EINTR) {
      // close may change errno, so the reason is saved first.
      const int e = errno;
      ::close(fd);
      throw OSError(fmt::format(messages::kLockOpenFailed, lock_file, std::strerror(e)));
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      ::close(fd);
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

GpuLock::~GpuLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the descriptor drops the flock
}

std::vector<long> running_pids() {
  std::vector<long> pids;
  DIR* d = ::opendir("/proc");
  if (!d) throw OSError(std::string("Could not list /proc: ") + std::strerror(errno));
  while (dirent* e = ::readdir(d)) {
    char* end = nullptr;
    const long pid = std::strtol(e->d_name, &end, 10);
    // Only names that are a positive number from start to end are processes; "self" has no digits
    // to read, and a name like "12x" leaves end short of the terminator.
    if (end != e->d_name && *end == '\0' && pid > 0) pids.push_back(pid);
  }
  ::closedir(d);
  return pids;
}

// The caller must hold the GpuLock, since the table is changed in place and written back even when
// no slot was freed. The returned reference is the caller's own table.
UsageTable& remove_zombies_once_have_lock(UsageTable& users, const GpuFiles& files) {
  std::vector<std::optional<long>> pids_locked;
  // The pids are copied out because a slot may be reset in the loop below while its pid is still
  // needed for the parent check.
  for (const auto& slot : users) pids_locked.push_back(slot ? std::optional<long>(slot->pid) : std::nullopt);
  const std::vector<long> all = running_pids();
  const long self = ::getpid();
  const long parent = ::getppid();
  for (std::size_t i = 0; i < users.size(); ++i) {
    const auto& p = pids_locked[i];
    if (!p) continue;
    if (std::find(all.begin(), all.end(), *p) == all.end()) {
      logging::print_debug(pyformat(messages::kZombieReleased, entry_text(users[i]), static_cast<long>(i)));
      users[i].reset();
    }
    // A slot held by the parent process is freed although the parent is still running, so a child
    // does not find the GPU blocked by the process that started it.
    if (*p == parent) {
      logging::print_debug(
          pyformat(messages::kParentReleased, entry_text(users[i]), *p, self, static_cast<long>(i)));
      users[i].reset();
    }
  }
  save_usage_table(users, files.usage_file);
  return users;
}

}  // namespace vennelcore::gpu
