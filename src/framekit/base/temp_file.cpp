#include "framekit/base/temp_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <string>

namespace framekit {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPrefix = ".vntmp-";
constexpr auto kSweepInterval = std::chrono::seconds(60);

// The live temporaries of this process, for the signal handler, which may
// only read them: a slot is claimed (1), filled, then published (2).
// A slot names its process: a child forked without exec inherits the table,
// and must not remove its parent's temporaries.
struct Slot {
    std::atomic<int> state{0};
    pid_t owner = 0;
    bool tree = false;  // a working directory, removed with its contents
    char path[PATH_MAX];
};
constexpr int kSlots = 64;
Slot g_slots[kSlots];

int claim_slot(const fs::path& path, bool tree = false) {
    const std::string& p = path.native();
    if (p.size() >= PATH_MAX) return -1;
    for (int i = 0; i < kSlots; ++i) {
        int expected = 0;
        if (g_slots[i].state.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) {
            std::memcpy(g_slots[i].path, p.c_str(), p.size() + 1);
            g_slots[i].owner = ::getpid();
            g_slots[i].tree = tree;
            g_slots[i].state.store(2, std::memory_order_release);
            return i;
        }
    }
    // All slots taken: this one is left to the sweep should the process die.
    return -1;
}

void release_slot(int slot) {
    if (slot >= 0) g_slots[slot].state.store(0, std::memory_order_release);
}

bool is_dot_entry(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Removes `name` under `parent` with everything below it, with calls a
// signal handler may make only (no allocation, no library state). Links are
// removed, never followed; a tree deeper than the limit keeps its deep part.
void remove_tree_in_handler(int parent, const char* name, int depth) {
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        ::unlinkat(parent, name, 0);
        return;
    }
    if (depth < 32) {
        alignas(8) char buf[4096];
        // Entries removed while reading may shift the listing: read it again
        // until a pass removes nothing.
        for (bool removed = true; removed;) {
            removed = false;
            ::lseek(fd, 0, SEEK_SET);
            for (;;) {
                const long n = ::syscall(SYS_getdents64, fd, buf, sizeof buf);
                if (n <= 0) break;
                for (long off = 0; off < n;) {
                    const auto* d = reinterpret_cast<const struct dirent64*>(buf + off);
                    off += d->d_reclen;
                    if (is_dot_entry(d->d_name)) continue;
                    if (d->d_type == DT_DIR || d->d_type == DT_UNKNOWN)
                        remove_tree_in_handler(fd, d->d_name, depth + 1);
                    else
                        ::unlinkat(fd, d->d_name, 0);
                    removed = true;
                }
            }
        }
    }
    ::close(fd);
    ::unlinkat(parent, name, AT_REMOVEDIR);
}

void on_exit_signal(int sig) {
    const pid_t self = ::getpid();
    for (auto& slot : g_slots) {
        if (slot.state.load(std::memory_order_acquire) != 2 || slot.owner != self) continue;
        if (slot.tree)
            remove_tree_in_handler(AT_FDCWD, slot.path, 0);
        else
            ::unlink(slot.path);
    }
    // End the process as the signal would have: it stays blocked until this
    // handler returns, and is then delivered with its default action.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    ::raise(sig);
}

std::once_flag g_handlers_installed;

void install_exit_handlers() {
    // SIGXFSZ: a write past the file-size limit (a writer's own doing).
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGXFSZ}) {
        struct sigaction current {};
        if (::sigaction(sig, nullptr, &current) != 0) continue;
        // An ignored signal stays ignored, and a handler of the program's own
        // stays in charge.
        if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) continue;
        struct sigaction sa {};
        sa.sa_handler = on_exit_signal;
        sigfillset(&sa.sa_mask);
        ::sigaction(sig, &sa, nullptr);
    }
}

std::string make_name() {
    static std::atomic<uint64_t> counter{0};
    static const uint64_t seed = [] {
        std::random_device rd;
        return (static_cast<uint64_t>(rd()) << 32) ^ rd();
    }();
    const uint64_t n = counter.fetch_add(1);
    // splitmix64 of seed and counter: names of one process never repeat,
    // and those of two processes with one pid (in two containers) differ.
    uint64_t z = seed + (n + 1) * 0x9e3779b97f4a7c15ULL;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    z ^= z >> 31;
    char hex[9];
    for (int i = 0; i < 8; ++i) hex[i] = "0123456789abcdef"[(z >> (4 * i)) & 0xf];
    hex[8] = '\0';
    return std::string(kPrefix) + std::to_string(::getpid()) + "-" + std::to_string(n) + "-" + hex;
}

void maybe_sweep(const fs::path& dir) {
    static std::mutex mutex;
    static std::map<std::string, std::chrono::steady_clock::time_point> last;
    const auto now = std::chrono::steady_clock::now();
    {
        std::lock_guard lock(mutex);
        auto [it, fresh] = last.try_emplace(dir.native(), now);
        if (!fresh) {
            if (now - it->second < kSweepInterval) return;
            it->second = now;
        }
    }
    remove_stale_temp_files(dir);
}

void close_quietly(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

bool is_temp_file_name(std::string_view name) {
    if (!name.starts_with(kPrefix)) return false;
    name.remove_prefix(kPrefix.size());
    auto digits = [&name] {
        size_t n = 0;
        while (n < name.size() && name[n] >= '0' && name[n] <= '9') ++n;
        name.remove_prefix(n);
        return n > 0;
    };
    if (!digits() || !name.starts_with('-')) return false;
    name.remove_prefix(1);
    if (!digits() || !name.starts_with('-')) return false;
    name.remove_prefix(1);
    if (name.size() != 8) return false;
    for (char c : name)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

size_t remove_stale_temp_files(const fs::path& dir) {
    const fs::path where = dir.empty() ? fs::path(".") : dir;
    std::error_code ec;
    fs::directory_iterator it(where, ec);
    if (ec) return 0;
    size_t removed = 0;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (!is_temp_file_name(it->path().filename().native())) continue;
        const fs::path p = it->path();
        int fd = ::open(p.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {
        }, now{};
        // Only a lock we obtain proves the writer gone; a file system
        // without flock keeps its temporaries.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::lstat(p.c_str(), &now) == 0 && now.st_ino == st.st_ino && now.st_dev == st.st_dev &&
            ::unlink(p.c_str()) == 0)
            ++removed;
        ::close(fd);
    }
    return removed;
}

ExitSignalDirGuard::ExitSignalDirGuard(const fs::path& dir) {
    std::call_once(g_handlers_installed, install_exit_handlers);
    slot_ = claim_slot(fs::absolute(dir), true);
}

ExitSignalDirGuard::~ExitSignalDirGuard() {
    release_slot(slot_);
}

TempFile::~TempFile() {
    discard();
}

void TempFile::discard() {
    close_quietly(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
    release_slot(slot_);
    slot_ = -1;
    close_quietly(lock_fd_);
    path_.clear();
}

int TempFile::create(const fs::path& target, bool sweep) {
    discard();
    target_ = target;
    const fs::path dir = target.parent_path();
    if (sweep) maybe_sweep(dir);
    std::call_once(g_handlers_installed, install_exit_handlers);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = make_name();
        const fs::path p = dir.empty() ? fs::path(name) : dir / name;
        // Published before the file exists, so that no moment is left in
        // which an exit signal would miss it.
        slot_ = claim_slot(p);
        // Owner only from the first byte: what goes through here is user
        // data (frames, models, predictions), and a mode set after the
        // rename would leave it readable by all until then.
        int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            const int err = errno;
            release_slot(slot_);
            slot_ = -1;
            if (err == EEXIST) continue;
            return err;
        }
        bool taken = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        struct stat st {};
        // A sweep of another process took it between the open and the lock
        // (and removes it).
        taken = taken || (::fstat(fd, &st) == 0 && st.st_nlink == 0);
        // The lock lives on in a second descriptor, so that closing the data
        // descriptor (which reports late write errors) comes before the
        // rename without unlocking the temporary.
        if (!taken) lock_fd_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (taken || lock_fd_ < 0) {
            const int err = errno;
            ::close(fd);
            if (!taken) ::unlink(p.c_str());
            release_slot(slot_);
            slot_ = -1;
            if (taken) continue;
            return err;
        }
        fd_ = fd;
        path_ = p;
        return 0;
    }
    return EEXIST;
}

int TempFile::commit(bool sync) {
    int err = 0;
    if (sync && ::fsync(fd_) != 0) err = errno;
    if (err == 0) {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) err = errno;
    }
    if (err == 0 && ::rename(path_.c_str(), target_.c_str()) != 0) err = errno;
    if (err != 0) {
        discard();
        return err;
    }
    path_.clear();
    release_slot(slot_);
    slot_ = -1;
    close_quietly(lock_fd_);
    if (sync) {
        // Makes the rename itself durable; a failure loses nothing readers
        // could observe.
        const fs::path dir = target_.parent_path();
        int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dfd >= 0) {
            ::fsync(dfd);
            ::close(dfd);
        }
    }
    return 0;
}

int TempFile::commit_no_replace(bool sync) {
    int err = 0;
    if (sync && ::fsync(fd_) != 0) err = errno;
    if (err == 0) {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) err = errno;
    }
    if (err == 0 && ::link(path_.c_str(), target_.c_str()) != 0) err = errno;
    // The temporary goes on every path; once linked, the target holds the data.
    discard();
    if (err != 0) return err;
    if (sync) {
        const fs::path dir = target_.parent_path();
        int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dfd >= 0) {
            ::fsync(dfd);
            ::close(dfd);
        }
    }
    return 0;
}

}  // namespace framekit
