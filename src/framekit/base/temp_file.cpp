#include "framekit/base/temp_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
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

// How a target is written (temp_file.h): the file a temporary replaces, or
// a descriptor written in place.
struct WriteTarget {
    fs::path replaced;
    int fd = -1;
    int err = 0;
};

constexpr long kProcMagic = 0x9fa0;  // PROC_SUPER_MAGIC
constexpr int kMostLinks = 40;       // the kernel's own bound on a chain

int open_in_place(const fs::path& p) {
    // O_TRUNC empties a regular file only: the kernel drops it for FIFOs
    // and devices.
    return ::open(p.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC);
}

WriteTarget fail_with(int err) {
    WriteTarget t;
    t.err = err;
    return t;
}

// A disk is never written as a file would be: a frame or a log written
// over its first blocks would wreck what it holds.
constexpr int kBlockDeviceRefused = EPERM;

// A target written in place through `fd`, or the open's failure.
WriteTarget in_place_through(int fd) {
    if (fd < 0) return fail_with(errno);
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISBLK(st.st_mode)) {
        ::close(fd);
        return fail_with(kBlockDeviceRefused);
    }
    WriteTarget t;
    t.fd = fd;
    return t;
}

// A link, or a file written in place, that another user owns could send the
// data where that user chooses (a link to a file of the writer's, a FIFO
// the other user reads): only the writer's own and root's are taken.
bool trusted_owner(const struct stat& st) {
    return st.st_uid == ::geteuid() || st.st_uid == 0;
}

// Walks the chain of links from `target`. A link of another user is refused
// (EACCES). A link that lives on /proc names an open file, not a path: one
// of this process's descriptors is written through itself (dup), another
// process's in place. nullopt when the chain holds neither.
std::optional<WriteTarget> check_links(const fs::path& target) {
    fs::path p = target;
    for (int hop = 0; hop < kMostLinks; ++hop) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return std::nullopt;
        if (!trusted_owner(st)) return fail_with(EACCES);
        const fs::path dir = p.has_parent_path() ? p.parent_path() : fs::path(".");
        struct statfs sf {};
        if (::statfs(dir.c_str(), &sf) == 0 && sf.f_type == kProcMagic) {
            std::error_code ec;
            const fs::path own = fs::path("/proc") / std::to_string(::getpid()) / "fd";
            const std::string name = p.filename().string();
            const bool digits = !name.empty() && name.find_first_not_of("0123456789") == std::string::npos;
            if (digits && fs::canonical(dir, ec) == own) {
                return in_place_through(::fcntl(std::stoi(name), F_DUPFD_CLOEXEC, 0));
            }
            return in_place_through(open_in_place(target));
        }
        char buf[PATH_MAX];
        const ssize_t n = ::readlink(p.c_str(), buf, sizeof buf - 1);
        if (n < 0) return std::nullopt;
        const fs::path text(std::string(buf, static_cast<size_t>(n)));
        p = text.is_absolute() ? text : dir / text;
    }
    return std::nullopt;
}

WriteTarget target_for_writing(const fs::path& target) {
    struct stat st {};
    // Nothing there (or nothing that can be looked at: the temporary's own
    // open then names why): a new file.
    if (::lstat(target.c_str(), &st) != 0 || S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))
        return WriteTarget{.replaced = target};
    if (S_ISBLK(st.st_mode)) return fail_with(kBlockDeviceRefused);
    if (!S_ISLNK(st.st_mode)) return trusted_owner(st) ? in_place_through(open_in_place(target)) : fail_with(EACCES);
    if (auto checked = check_links(target)) return *checked;
    // The kernel follows the link, with its checks; what it reaches decides.
    const int probe = ::open(target.c_str(), O_PATH | O_CLOEXEC);
    if (probe < 0) return fail_with(errno);
    struct stat reached {};
    const int err = ::fstat(probe, &reached) != 0 ? errno : 0;
    WriteTarget out;
    if (err != 0) {
        out.err = err;
    } else if (S_ISDIR(reached.st_mode)) {
        out.err = EISDIR;
    } else if (S_ISBLK(reached.st_mode)) {
        out.err = kBlockDeviceRefused;
    } else if (S_ISREG(reached.st_mode) && !trusted_owner(reached)) {
        // Renamed over, another user's file would become the writer's, with
        // the writer's mode: that user could no longer read what the link
        // names, and its other names would keep the old text.
        out.err = EACCES;
    } else if (S_ISREG(reached.st_mode)) {
        std::error_code ec;
        out.replaced = fs::read_symlink(fs::path("/proc/self/fd") / std::to_string(probe), ec);
        if (ec) out.err = ec.value();
    } else if (!trusted_owner(reached)) {
        out.err = EACCES;
    } else {
        const WriteTarget through = in_place_through(open_in_place(target));
        out.fd = through.fd;
        out.err = through.err;
    }
    ::close(probe);
    return out;
}

}  // namespace

unsigned default_file_mode() {
    // Read from /proc: umask() itself would change it for every thread.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Umask:", 0) == 0) return 0666u & ~static_cast<unsigned>(std::stoul(line.substr(6), nullptr, 8));
    return 0644;
}

bool is_standard_output(const fs::path& path) {
    struct stat out {}, named{};
    return ::fstat(STDOUT_FILENO, &out) == 0 && ::stat(path.c_str(), &named) == 0 && out.st_dev == named.st_dev &&
           out.st_ino == named.st_ino;
}

int write_whole_target(const fs::path& target, std::string_view data, unsigned mode) {
    TempFile tmp;
    int err = tmp.create(target);
    if (err == 0) err = tmp.set_mode(mode);
    for (size_t done = 0; err == 0 && done < data.size();) {
        const ssize_t n = ::write(tmp.fd(), data.data() + done, data.size() - done);
        if (n < 0 && errno != EINTR) err = errno;
        if (n > 0) done += static_cast<size_t>(n);
    }
    return err == 0 ? tmp.commit(false) : err;
}

int open_target_in_place(const fs::path& target, int flags, unsigned mode) {
    WriteTarget t = target_for_writing(target);
    if (t.err == 0 && t.fd < 0) {
        t.fd = ::open(t.replaced.c_str(), flags | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, static_cast<mode_t>(mode));
        if (t.fd < 0) t.err = errno;
        if (t.fd >= 0) t = in_place_through(t.fd);
    }
    if (t.err != 0) {
        errno = t.err;
        return -1;
    }
    return t.fd;
}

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
    in_place_ = false;
    if (!path_.empty()) ::unlink(path_.c_str());
    release_slot(slot_);
    slot_ = -1;
    close_quietly(lock_fd_);
    path_.clear();
}

int TempFile::create(const fs::path& target, bool sweep) {
    discard();
    WriteTarget t = target_for_writing(target);
    if (t.err != 0) return t.err;
    if (t.fd >= 0) {
        target_ = target;
        fd_ = t.fd;
        in_place_ = true;
        return 0;
    }
    target_ = std::move(t.replaced);
    return open_temporary(sweep);
}

int TempFile::create_scratch(const fs::path& target, bool sweep) {
    discard();
    target_ = target;
    return open_temporary(sweep);
}

int TempFile::set_mode(unsigned mode) {
    if (in_place_) return 0;
    return ::fchmod(fd_, static_cast<mode_t>(mode)) == 0 ? 0 : errno;
}

int TempFile::open_temporary(bool sweep) {
    const fs::path dir = target_.parent_path();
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
    if (in_place_) {
        const int fd = fd_;
        fd_ = -1;
        in_place_ = false;
        return ::close(fd) == 0 ? 0 : errno;
    }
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
    if (in_place_) {
        discard();
        return EEXIST;
    }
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
