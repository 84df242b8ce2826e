/*
 * Splits a pool's threads among its running workers and passes the shares on through a small file
 * mapped into memory. host_room() bounds what the pool may use, live_shares() turns that into one
 * count per worker, and the owner stores the counts in a LiveShareTable. A worker maps the same
 * file read-only and reads its slot whenever it asks for its share. The worker's mapping is one
 * per process and has no lock, so attaching and detaching must not overlap a read.
 */
#include "vennelcore/pools/live_shares.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <thread>

#include "vennelcore/pools/thread_budget.h"

namespace vennelcore::pools {

namespace {

// A slot is read by one process while another writes it: whole aligned
// 32-bit loads and stores, never torn.
int load_count(const int* p) {
  return __atomic_load_n(p, __ATOMIC_RELAXED);
}

void store_count(int* p, int v) {
  __atomic_store_n(p, v, __ATOMIC_RELAXED);
}

struct AttachedShare {
  void* map = nullptr;
  std::size_t bytes = 0;
  const int* slot = nullptr;
  int fixed = 1;
  std::thread::id thread{};  // the worker's own, which runs its tasks
};

// A null slot means that nothing is attached.
AttachedShare g_attached;

}  // namespace

std::unique_ptr<LiveShareTable> LiveShareTable::create(const std::filesystem::path& path, int slots,
                                                       int initial) {
  if (slots < 1) return nullptr;
  // O_EXCL refuses a file that already exists, so two owners cannot write to one table.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  const std::size_t bytes = sizeof(int) * static_cast<std::size_t>(slots);
  void* map = MAP_FAILED;
  if (::ftruncate(fd, static_cast<off_t>(bytes)) == 0)
    map = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);
  if (map == MAP_FAILED) {
    ::unlink(path.c_str());
    return nullptr;
  }
  // The mapping outlives the closed descriptor; the destructor unmaps it.
  auto* counts = static_cast<int*>(map);
  // Counts are kept at 1 or more, because live_thread_share() takes a lower one as no share.
  for (int i = 0; i < slots; ++i) store_count(counts + i, std::max(1, initial));
  return std::unique_ptr<LiveShareTable>(new LiveShareTable(path.string(), slots, counts));
}

LiveShareTable::~LiveShareTable() {
  ::munmap(counts_, sizeof(int) * static_cast<std::size_t>(slots_));
  ::unlink(path_.c_str());
}

int LiveShareTable::get(int slot) const {
  if (slot < 0 || slot >= slots_) return 0;
  return load_count(counts_ + slot);
}

void LiveShareTable::set(int slot, int threads) {
  if (slot < 0 || slot >= slots_) return;
  store_count(counts_ + slot, std::max(1, threads));
}

std::vector<int> live_shares(const std::vector<bool>& running, int pool_threads, int fixed, int room) {
  fixed = std::max(1, fixed);
  pool_threads = std::min(pool_threads, room);
  std::vector<int> out(running.size(), fixed);
  const auto busy = static_cast<int>(std::count(running.begin(), running.end(), true));
  if (busy == 0) return out;
  const int each = pool_threads / busy;
  // With 8 threads, 3 running workers and a fixed share of 2, each is 2 and extra is 2, giving 3,
  // 3, 2. With room for only 4 threads each would be 1, below the fixed share, so all keep 2.
  if (each < fixed) return out;
  int extra = pool_threads % busy;
  for (std::size_t i = 0; i < running.size(); ++i) {
    if (!running[i]) continue;
    out[i] = each + (extra > 0 ? 1 : 0);
    if (extra > 0) --extra;
  }
  return out;
}

std::optional<int> host_room(int own_threads, std::optional<int> runnable, int host_processors) {
  if (!runnable) return std::nullopt;
  // The 1 is the caller. With 12 runnable, 4 of the pool's own and 16 processors, 7 are others and
  // 9 remain.
  const int others = std::max(0, *runnable - 1 - own_threads);
  return std::max(0, host_processors - others);
}

void detach_live_share() {
  if (g_attached.map != nullptr) ::munmap(g_attached.map, g_attached.bytes);
  g_attached = {};
}

void attach_live_share(const std::string& path, int slot, int fixed) {
  detach_live_share();
  if (path.empty() || slot < 0) return;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st {};
  // Slot 3 needs 16 bytes. A shorter file is refused, since reading a mapping past the file's end
  // can raise SIGBUS.
  const std::size_t need = sizeof(int) * (static_cast<std::size_t>(slot) + 1);
  void* map = MAP_FAILED;
  if (::fstat(fd, &st) == 0 && static_cast<std::size_t>(st.st_size) >= need)
    map = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
  ::close(fd);
  if (map == MAP_FAILED) return;
  g_attached.map = map;
  g_attached.bytes = static_cast<std::size_t>(st.st_size);
  g_attached.slot = static_cast<const int*>(map) + slot;
  g_attached.fixed = std::max(1, fixed);
  g_attached.thread = std::this_thread::get_id();
}

std::optional<int> live_thread_share() {
  if (g_attached.slot == nullptr) return std::nullopt;
  // A task that split the worker's threads among parts of its own: each
  // part keeps the budget it was given.
  if (std::this_thread::get_id() != g_attached.thread) return std::nullopt;
  // A fixed share of 1 cannot be split further, so the budget is compared only above that.
  if (g_attached.fixed > 1 && current_thread_budget() < g_attached.fixed) return std::nullopt;
  const int v = load_count(g_attached.slot);
  if (v < 1) return std::nullopt;
  return v;
}

}  // namespace vennelcore::pools
