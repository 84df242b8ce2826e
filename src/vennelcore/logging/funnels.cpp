#include "vennelcore/logging/funnels.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <random>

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

// Saves `target` (1 or 2) and points it at `file`; returns the saved duplicate.
// On failure `target` is left as it was and nothing stays open.
int redirect(int target, const char* file, bool null_device) {
  flush_stream(target);
  int old = ::fcntl(target, F_DUPFD_CLOEXEC, 3);
  if (old < 0) raise_errno("dup");
  int fd = null_device ? ::open("/dev/null", O_WRONLY | O_CLOEXEC)
                       : ::open(file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    int err = errno;
    ::close(old);
    errno = err;
    raise_errno(file);
  }
  // dup2 clears close-on-exec on the target, so started programs write into
  // the capture as forked children do.
  if (::dup2(fd, target) < 0) {
    int err = errno;
    ::close(fd);
    ::close(old);
    errno = err;
    raise_errno("dup2");
  }
  ::close(fd);
  return old;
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

}  // namespace

std::string uuid4_text() {
  unsigned char b[16] = {};
  std::size_t got = 0;
  int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    while (got < sizeof b) {
      ssize_t n = ::read(fd, b + got, sizeof b - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    ::close(fd);
  }
  if (got < sizeof b) {
    std::random_device rd;
    for (auto& c : b) c = static_cast<unsigned char>(rd());
  }
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  std::string s;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) s += '-';
    s += fmt::format("{:02x}", b[i]);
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

}  // namespace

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
  const double starttime =
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  if (settings->enable_funnel && !t_funnels_held) {
    make_dirs(path);
    const std::string stem = fmt::format("{}_{}", title, py_float_repr(starttime));
    r.file_stdout = (path / (stem + ".stdout")).string();
    r.file_stderr = (path / (stem + ".stderr")).string();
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
  try {
    r.t = startreport(title, verbose);
  } catch (...) {
    // The caller gets no record to end the funnel with: end it here.
    if (r.pipes.second) restore(2, *r.pipes.second);
    if (r.pipes.first) restore(1, *r.pipes.first);
    throw;
  }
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
