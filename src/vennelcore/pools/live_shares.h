#pragma once
// Live thread shares: the threads of a pool's budget that each worker may
// use right now. A worker's fixed share (max(1, N / W) of a pool of W
// workers under N threads) leaves threads idle while fewer than W tasks run,
// at the end of every batch and whenever W does not divide N. The owner keeps
// a small table, one slot per worker, mapped into every worker: it hands the
// pool's threads out among the workers that run a task each time one starts
// or ends, no more of them than the host has processors for beside its other
// work, and a long fit reads its slot between boosting rounds and grows or
// shrinks to it (never below the worker's fixed share).
//
//   owner:  auto table = LiveShareTable::create(dir / "thread_shares", workers, share);
//           table->set(slot, threads);
//   worker: attach_live_share(path, slot, share);  ...  live_thread_share();
//
// A fit's result does not depend on its thread count (histogram fits sum a
// node's blocks in double precision and draw their row samples by row), so
// the shares move only the walls.
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vennelcore::pools {

// The owner's side: a file of `slots` 32-bit counts, mapped shared. The file
// is removed when the table goes.
class LiveShareTable {
 public:
  // Null when the file cannot be made (the pool then keeps fixed shares).
  static std::unique_ptr<LiveShareTable> create(const std::filesystem::path& path, int slots, int initial);
  ~LiveShareTable();
  LiveShareTable(const LiveShareTable&) = delete;
  LiveShareTable& operator=(const LiveShareTable&) = delete;

  const std::string& path() const { return path_; }
  int slots() const { return slots_; }
  int get(int slot) const;
  void set(int slot, int threads);

 private:
  LiveShareTable(std::string path, int slots, int* counts) : path_(std::move(path)), slots_(slots), counts_(counts) {}
  std::string path_;
  int slots_ = 0;
  int* counts_ = nullptr;
};

// The shares of a pool of `pool_threads` threads whose workers have fixed
// shares of `fixed`: each running worker (true in `running`) gets
// pool_threads / running, the first ones one more where it does not divide,
// and never less than `fixed`; an idle worker keeps `fixed`. `room` bounds
// the threads split: the host's processors the pool may fill now
// (host_room).
std::vector<int> live_shares(const std::vector<bool>& running, int pool_threads, int fixed,
                             int room = std::numeric_limits<int>::max());

// The processors of the host a pool may fill now: the host's online
// processors less the threads runnable on it that are not the pool's own
// (`runnable` counts the caller too, `own_threads` the threads its running
// workers hold), at least 0; none when the host gives no count. A thread
// handed out past the processors waits for one, and a histogram fit's
// threads meet at every node of every tree: on a host with no idle
// processor, a fit on several threads runs far slower than on its one.
std::optional<int> host_room(int own_threads, std::optional<int> runnable, int host_processors);

// The worker's side. Maps slot `slot` of the table at `path` (an empty path,
// or a table that cannot be read: no live share) until the next call or
// `detach_live_share`; `fixed` is the worker's fixed share.
void attach_live_share(const std::string& path, int slot, int fixed = 1);
void detach_live_share();
// The threads this worker's slot holds now; none when no table is attached,
// or to one of the parts a task split its threads among: a caller on another
// thread than the one that attached, or under less than the worker's fixed
// share.
std::optional<int> live_thread_share();

}  // namespace vennelcore::pools
