#include "vennelcore/logging/funnels.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <random>
#include <vector>

#include <fmt/format.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/core/utf8.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/logging/funnel_hold.h"
#include "vennelcore/logging/reports.h"
#include "vennelcore/logging/settings.h"
#include "vennelcore/system/procfs.h"
#include "vennelcore/system/proctitle.h"

namespace vennelcore::logging {

namespace fs = std::filesystem;

namespace {

constexpr int ntrials = 5;

[[noreturn]] void raise_errno(std::string_view what) {
  int err = errno;
  throw OSError(fmt::format("[Errno {}] {}: {}", err, std::strerror(err), what));
}

void flush_stream(int fd) {
  if (fd == 1) {
    std::cout.flush();
    std::fflush(stdout);
  } else {
    std::cerr.flush();
    std::fflush(stderr);
  }
}

// Creates `dir` and its missing parents, each new one with mode 0700.
void make_dirs(const fs::path& dir) {
  if (dir.empty()) throw FileNotFoundError("[Errno 2] No such file or directory: ''");
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return;
  fs::path parent = dir.parent_path();
  if (!parent.empty() && parent != dir) make_dirs(parent);
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) raise_errno(fmt::format("'{}'", dir.string()));
  if (!fs::is_directory(dir, ec))
    throw FileExistsError(fmt::format("[Errno 17] File exists: '{}'", dir.string()));
}

// Saves `target` (1 or 2) and points it at the open `fd`, which stays open;
// returns the saved duplicate. On failure `target` is left as it was.
int redirect_to(int target, int fd) {
  flush_stream(target);
  int old = ::fcntl(target, F_DUPFD_CLOEXEC, 3);
  if (old < 0) raise_errno("dup");
  // dup2 clears close-on-exec on the target, so started programs write into
  // the capture as forked children do.
  if (::dup2(fd, target) < 0) {
    int err = errno;
    ::close(old);
    errno = err;
    raise_errno("dup2");
  }
  return old;
}

// Saves `target` (1 or 2) and points it at `file`; returns the saved duplicate.
// A file that exists already is written from its first byte, not cut. On
// failure `target` is left as it was and nothing stays open.
int redirect(int target, const char* file, bool null_device) {
  int fd = null_device ? ::open("/dev/null", O_WRONLY | O_CLOEXEC)
                       : ::open(file, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) raise_errno(file);
  try {
    const int old = redirect_to(target, fd);
    ::close(fd);
    return old;
  } catch (...) {
    ::close(fd);
    throw;
  }
}

void restore(int target, int old) {
  flush_stream(target);
  if (::dup2(old, target) < 0) raise_errno("dup2");
  ::close(old);
}

std::string join_dir(const fs::path& dir, std::string_view name) {
  std::string d = dir.string();
  if (!d.empty() && d.back() != '/') d += '/';
  return d + std::string(name);
}

// Replaces bytes that are not UTF-8 by U+FFFD and reads CR LF and CR as LF.
std::string decode_capture(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size();) {
    auto c = static_cast<unsigned char>(raw[i]);
    if (c == '\r') {
      out += '\n';
      i += (i + 1 < raw.size() && raw[i + 1] == '\n') ? 2 : 1;
      continue;
    }
    const std::size_t n = core::utf8_sequence_length(raw, i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      i += 1;
      continue;
    }
    out.append(raw.substr(i, n));
    i += n;
  }
  return out;
}

std::string read_capture(const std::string& path) {
  auto raw = system::procfs::read_text_file(path);
  if (!raw) {
    if (errno == ENOENT)
      throw FileNotFoundError(fmt::format("[Errno 2] No such file or directory: '{}'", path));
    raise_errno(fmt::format("'{}'", path));
  }
  return decode_capture(*raw);
}

// Reads up to `size` bytes of /dev/urandom; returns how many it got.
std::size_t read_urandom(unsigned char* out, std::size_t size) {
  std::size_t got = 0;
  int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  while (got < size) {
    ssize_t n = ::read(fd, out + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return got;
}

// Random bytes for the UUIDs of traced calls, read from /dev/urandom a block
// at a time (every traced call names its file with one). The block belongs
// to the process that read it: a forked child reads a block of its own, and
// a fork never finds the lock held by another thread.
class UrandomBlocks {
 public:
  static UrandomBlocks& instance() {
    static UrandomBlocks* blocks = [] {
      auto* made = new UrandomBlocks();
      ::pthread_atfork([] { instance().mutex_.lock(); }, [] { instance().mutex_.unlock(); },
                       [] {
                         instance().pos_ = instance().end_ = 0;
                         instance().mutex_.unlock();
                       });
      return made;
    }();
    return *blocks;
  }

  // Fills `out` with `size` (at most a block) bytes; false when the device
  // gave too few.
  bool take(unsigned char* out, std::size_t size) {
    std::lock_guard lock(mutex_);
    const pid_t pid = ::getpid();
    if (pid != pid_) {
      pid_ = pid;
      pos_ = end_ = 0;
    }
    if (end_ - pos_ < size) {
      pos_ = 0;
      end_ = read_urandom(block_, sizeof block_);
      if (end_ < size) {
        end_ = 0;
        return false;
      }
    }
    std::memcpy(out, block_ + pos_, size);
    std::memset(block_ + pos_, 0, size);
    pos_ += size;
    return true;
  }

 private:
  std::mutex mutex_;
  pid_t pid_ = 0;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  unsigned char block_[4096] = {};
};

}  // namespace

std::string uuid4_text() {
  unsigned char b[16] = {};
  if (!UrandomBlocks::instance().take(b, sizeof b)) {
    std::random_device rd;
    for (auto& c : b) c = static_cast<unsigned char>(rd());
  }
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  // Two lower-case hex digits a byte, in one string of the final length:
  // every traced call names its file with one.
  static constexpr char kHex[] = "0123456789abcdef";
  std::string s;
  s.reserve(36);
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) s += '-';
    s += kHex[b[i] >> 4];
    s += kHex[b[i] & 0x0F];
  }
  return s;
}

void flush() {
  std::fflush(nullptr);
  std::cout.flush();
  std::cerr.flush();
}

namespace {

thread_local bool t_funnels_held = false;

double wall_clock_seconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::atomic<FunnelClock> funnel_clock{&wall_clock_seconds};

double epoch_seconds() {
  return funnel_clock.load()();
}

// The two capture files' names of a funnel started at `starttime`.
void name_captures(FunnelStart& r, const fs::path& path, std::string_view title, double starttime) {
  const std::string stem = fmt::format("{}_{}", title, py_float_repr(starttime));
  r.file_stdout = (path / (stem + ".stdout")).string();
  r.file_stderr = (path / (stem + ".stderr")).string();
}

// Runs the start report into a started capture; puts 1 and 2 back if it fails.
void start_report(FunnelStart& r, std::string_view title, int verbose) {
  try {
    r.t = startreport(title, verbose);
  } catch (...) {
    // The caller gets no record to end the funnel with: end it here.
    if (r.pipes.second) restore(2, *r.pipes.second);
    if (r.pipes.first) restore(1, *r.pipes.first);
    throw;
  }
}

}  // namespace

FunnelClock set_funnel_clock(FunnelClock clock) {
  return funnel_clock.exchange(clock ? clock : &wall_clock_seconds);
}

FunnelsHeldByCaller::FunnelsHeldByCaller() : outer_(t_funnels_held) {
  t_funnels_held = true;
}

FunnelsHeldByCaller::~FunnelsHeldByCaller() {
  t_funnels_held = outer_;
}

FunnelStart startfunnel(const fs::path& path, std::string_view title, int verbose) {
  auto settings = logging_settings();
  if (settings->quiet_funnel) verbose = 0;
  FunnelStart r;
  const double starttime = epoch_seconds();
  if (settings->enable_funnel && !t_funnels_held) {
    make_dirs(path);
    name_captures(r, path, title, starttime);
    for (int trial = 0; trial < ntrials; ++trial) {
      try {
        r.pipes.first = redirect(1, r.file_stdout->c_str(), verbose == 0);
        r.fh_stdout = 1;
        break;
      } catch (const std::exception&) {
        touch_marker(fmt::format("BADFUNNEL1 + {}", trial));
      }
    }
    for (int trial = 0; trial < ntrials; ++trial) {
      try {
        r.pipes.second = redirect(2, r.file_stderr->c_str(), verbose == 0);
        r.fh_stderr = 2;
        break;
      } catch (const std::exception&) {
        touch_marker(fmt::format("BADFUNNEL2 + {}", trial));
      }
    }
  }
  start_report(r, title, verbose);
  return r;
}

void endfunnel(const SavedFds& pipes, std::string_view title, double t, int verbose) {
  auto settings = logging_settings();
  if (settings->quiet_funnel) verbose = 0;
  const std::string tit = system::get_proctitle();
  system::set_proctitle(tit + "-endfunnel-begin");
  try {
    endreport(title, t, verbose);
  } catch (...) {
    // Restore anyway: a failed report must not leave the streams captured.
    if (settings->enable_funnel) {
      if (pipes.first) restore(1, *pipes.first);
      if (pipes.second) restore(2, *pipes.second);
    }
    throw;
  }
  system::set_proctitle(tit + "-endfunnel-endreport-done");
  if (settings->enable_funnel) {
    if (pipes.first) {
      try {
        restore(1, *pipes.first);
      } catch (...) {
        touch_marker("BADFUNNELEND1");
      }
    }
    if (pipes.second) {
      try {
        restore(2, *pipes.second);
      } catch (...) {
        touch_marker("BADFUNNELEND2");
      }
    }
  }
  system::set_proctitle(tit + "-endfunnel-end");
}

void remove_empty_captures(const FunnelStart& funnel) {
  for (const auto& file : {funnel.file_stdout, funnel.file_stderr}) {
    if (!file) continue;
    struct stat sb {};
    if (::lstat(file->c_str(), &sb) == 0 && S_ISREG(sb.st_mode) && sb.st_size == 0) ::unlink(file->c_str());
  }
}

FunnelGuard::FunnelGuard(const fs::path& path, std::string title, int verbose)
    : start_(startfunnel(path, title, verbose)), title_(std::move(title)), verbose_(verbose) {}

FunnelGuard::~FunnelGuard() {
  try {
    end();
  } catch (...) {
  }
}

void FunnelGuard::end() {
  if (ended_) return;
  ended_ = true;
  endfunnel(start_.pipes, title_, start_.t, verbose_);
}

// The scratch files of one folder: unnamed, open for reading and writing,
// empty between captures. A child process inherits the parent's (the same
// open files): it makes its own.
struct CaptureScratch {
  fs::path dir;
  long pid = 0;
  int out = -1;
  int err = -1;
  bool busy = false;
};

namespace {

std::mutex scratch_mu;
std::vector<std::unique_ptr<CaptureScratch>>& scratch_files() {
  static std::vector<std::unique_ptr<CaptureScratch>> all;
  return all;
}

// An unnamed file in `dir`, mode 0600; -1 when none can be made.
int unnamed_file(const fs::path& dir) {
  int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  // A file system without unnamed files: a named one, removed at once.
  std::string tmpl = (dir / ".capture_XXXXXX").string();
  fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd >= 0) ::unlink(tmpl.c_str());
  return fd;
}

void close_scratch(CaptureScratch& s) {
  if (s.out >= 0) ::close(s.out);
  if (s.err >= 0) ::close(s.err);
  s.out = s.err = -1;
}

// The folder's scratch files, marked busy; none when they are in use or
// cannot be made.
CaptureScratch* take_scratch(const fs::path& dir) {
  const std::lock_guard lock(scratch_mu);
  auto& all = scratch_files();
  auto it = std::find_if(all.begin(), all.end(), [&](const auto& s) { return s->dir == dir; });
  if (it == all.end()) {
    all.push_back(std::make_unique<CaptureScratch>());
    it = std::prev(all.end());
    (*it)->dir = dir;
  }
  CaptureScratch& s = **it;
  const long pid = static_cast<long>(::getpid());
  if (s.pid != pid) {
    // Inherited from the parent (or never made): closing this process's
    // copies leaves the parent's files as they are.
    close_scratch(s);
    s.busy = false;
    s.pid = pid;
  }
  if (s.busy) return nullptr;
  if (s.out < 0) s.out = unnamed_file(dir);
  if (s.err < 0) s.err = unnamed_file(dir);
  if (s.out < 0 || s.err < 0) return nullptr;
  s.busy = true;
  return &s;
}

void give_back(CaptureScratch* s) {
  const std::lock_guard lock(scratch_mu);
  s->busy = false;
}

// Copies what `scratch` caught to a file at `path` (started afresh, mode
// 0600) and empties the scratch file; nothing when it caught nothing.
void write_caught(int scratch, const std::string& path, std::string_view marker) {
  struct stat sb {};
  if (::fstat(scratch, &sb) != 0 || sb.st_size == 0) return;
  bool ok = false;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ok = true;
    char buf[65536];
    for (off_t at = 0; ok && at < sb.st_size;) {
      const ssize_t n = ::pread(scratch, buf, sizeof buf, at);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      for (ssize_t done = 0; ok && done < n;) {
        const ssize_t w = ::write(fd, buf + done, static_cast<std::size_t>(n - done));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0)
          ok = false;
        else
          done += w;
      }
      at += n;
    }
    if (::close(fd) != 0) ok = false;
  }
  if (!ok) touch_marker(marker);
  // Descriptors 1 and 2 shared the file's offset: back to its start.
  if (::ftruncate(scratch, 0) != 0 || ::lseek(scratch, 0, SEEK_SET) != 0) touch_marker(marker);
}

}  // namespace

KeptFunnelGuard::KeptFunnelGuard(const fs::path& path, std::string title, int verbose)
    : title_(std::move(title)), verbose_(verbose) {
  auto settings = logging_settings();
  if (settings->quiet_funnel) verbose_ = 0;
  // Where the caller holds the capture, nothing here redirects 1 and 2.
  if (settings->enable_funnel && verbose_ != 0 && !t_funnels_held) {
    make_dirs(path);
    scratch_ = take_scratch(path);
  }
  if (!scratch_) {
    plain_ = std::make_unique<FunnelGuard>(path, title_, verbose);
    return;
  }
  name_captures(start_, path, title_, epoch_seconds());
  try {
    start_.pipes.first = redirect_to(1, scratch_->out);
    start_.fh_stdout = 1;
    try {
      start_.pipes.second = redirect_to(2, scratch_->err);
    } catch (...) {
      restore(1, *start_.pipes.first);
      throw;
    }
    start_.fh_stderr = 2;
    start_report(start_, title_, verbose_);
  } catch (...) {
    give_back(scratch_);
    throw;
  }
}

KeptFunnelGuard::~KeptFunnelGuard() {
  try {
    end();
  } catch (...) {
  }
}

const FunnelStart& KeptFunnelGuard::start() const {
  return plain_ ? plain_->start() : start_;
}

void KeptFunnelGuard::end() {
  if (ended_) return;
  ended_ = true;
  if (plain_) {
    plain_->end();
    remove_empty_captures(plain_->start());
    return;
  }
  try {
    endfunnel(start_.pipes, title_, start_.t, verbose_);
  } catch (...) {
    write_caught(scratch_->out, *start_.file_stdout, "BADFUNNELEND1");
    write_caught(scratch_->err, *start_.file_stderr, "BADFUNNELEND2");
    give_back(scratch_);
    throw;
  }
  write_caught(scratch_->out, *start_.file_stdout, "BADFUNNELEND1");
  write_caught(scratch_->err, *start_.file_stderr, "BADFUNNELEND2");
  give_back(scratch_);
}

PipeFunnel startfunnel_pipe(const fs::path& tmp_dir) {
  make_dirs(tmp_dir);
  const std::string uuid_value = uuid4_text();
  PipeFunnel p;
  p.file_stdout = join_dir(tmp_dir, uuid_value + ".stdout");
  p.file_stderr = join_dir(tmp_dir, uuid_value + ".stderr");
  p.old1 = redirect(1, p.file_stdout.c_str(), false);
  p.fh_stdout = 1;
  try {
    p.old2 = redirect(2, p.file_stderr.c_str(), false);
  } catch (...) {
    restore(1, p.old1);
    ::unlink(p.file_stdout.c_str());
    throw;
  }
  p.fh_stderr = 2;
  return p;
}

std::pair<std::string, std::string> endfunnel_pipe(const PipeFunnel& p) {
  if (p.old1 < 0 || p.old2 < 0) throw ValueError("endfunnel_pipe: not a started funnel");
  restore(1, p.old1);
  restore(2, p.old2);
  std::string out = read_capture(p.file_stdout);
  ::unlink(p.file_stdout.c_str());
  std::string err = read_capture(p.file_stderr);
  ::unlink(p.file_stderr.c_str());
  return {std::move(out), std::move(err)};
}

}  // namespace vennelcore::logging
