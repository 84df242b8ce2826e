#pragma once
// The GPU lock and the two slot tables in the data directory, shared by
// every engine process that uses that directory:
//   "gpu.lock"             an exclusive flock guards every load-change-store;
//   "gpu.usage.lock"       one slot per visible GPU: null (free) or the
//                          holder's user entry [experiment_id, pid];
//   "gpu.past_usage.lock"  one slot per GPU: null or the list of entries the
//                          GPU was handed to as a free GPU, oldest first.
// The tables are JSON, checked against their shape when read, written by
// temporary file and rename (mode 0660) so that no reader meets half a
// table. The lock file is never deleted: the kernel drops a holder's flock
// when it dies, so a wait that times out means a live holder.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vennelcore::gpu {

// Who holds a GPU slot.
struct UserEntry {
  std::string experiment_id;
  long pid = 0;
  bool operator==(const UserEntry&) const = default;
};

using UsageTable = std::vector<std::optional<UserEntry>>;
using PastUsageTable = std::vector<std::optional<std::vector<UserEntry>>>;

// Text forms of the messages: ('3fa2c1', 4711), None, [None, ('3fa2c1', 4711)].
std::string entry_text(const std::optional<UserEntry>& e);
std::string table_text(const UsageTable& t);
std::string table_text(const PastUsageTable& t);
std::string ids_text(const std::vector<int>& ids);
std::string ids_text(const std::optional<std::vector<long>>& ids);

// Where the tables of this process lie, and how many slots a fresh one has.
struct GpuFiles {
  std::string usage_file;
  std::string past_usage_file;
  std::string lock_file;
  std::string data_dir;
  int ngpus_vis = 0;
  // The paths fixed at start-up (config::load_time()).
  static GpuFiles from_load_time();
  // The three files in `dir` (tests).
  static GpuFiles in_dir(const std::string& dir, int ngpus_vis);
};

// Reads a table. FileNotFoundError for a missing file, ValueError naming the
// file for one that is not a table of the right shape.
UsageTable load_usage_table(const std::string& path);
PastUsageTable load_past_usage_table(const std::string& path);
// Writes a table atomically; OSError when it cannot.
void save_usage_table(const UsageTable& t, const std::string& path);
void save_past_usage_table(const PastUsageTable& t, const std::string& path);

// Replaces the table at `file` by `ngpus` free slots, after the debug report
// "AcquireGPUs: init_lock_file called: %s %d why=%s". Callers hold the lock.
void init_lock_file(const std::string& file, int which, const std::string& why, int ngpus);
void init_lock_file(const std::string& file, int which, const std::string& why = "");

// The same for callers that do not hold the lock (the pools' reset after a
// worker ran out of GPU memory): takes it first, waiting up to `wait`
// seconds; false (nothing written) when it stays held.
bool init_lock_file_locked(const GpuFiles& files, const std::string& file, int which, const std::string& why,
                           double wait = 30);

// An exclusive flock on the lock file, held for the life of the object.
class GpuLock {
 public:
  // Waits at most `timeout` seconds; none when the wait timed out. OSError
  // when the lock file cannot be opened or created.
  static std::optional<GpuLock> acquire(const std::string& lock_file, double timeout);
  GpuLock(GpuLock&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  GpuLock& operator=(GpuLock&&) = delete;
  GpuLock(const GpuLock&) = delete;
  ~GpuLock();

 private:
  explicit GpuLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Ids of every process running on the host now.
std::vector<long> running_pids();

// Frees the slots whose holder no longer runs, and those the caller's
// parent holds (a child that acquires takes its parent's GPUs over), with
// their debug reports; stores the table whether or not it changed and
// returns it. Callers hold the lock.
UsageTable& remove_zombies_once_have_lock(UsageTable& users, const GpuFiles& files);

}  // namespace vennelcore::gpu
