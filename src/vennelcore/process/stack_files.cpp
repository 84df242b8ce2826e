#include "vennelcore/process/stack_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/core/utf8.h"
#include "vennelcore/logging/funnels.h"
#include "vennelcore/process/messages.h"

namespace vennelcore::process {

namespace {

[[noreturn]] void throw_os(std::string_view what, const std::filesystem::path& p) {
  const int err = errno;
  std::string msg = pyformat(messages::kErrno, err, std::strerror(err), p.string());
  if (err == ENOENT) throw FileNotFoundError(msg);
  throw OSError(std::string(what) + ": " + msg);
}

// `text` with every byte that does not start a well-formed sequence replaced
// by U+FFFD.
std::string valid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = core::utf8_sequence_length(text, i);
    if (n == 0) {
      core::append_utf8(out, 0xFFFD);
      ++i;
    } else {
      out.append(text.substr(i, n));
      i += n;
    }
  }
  return out;
}

// The lines of `text`, each ending in "\n" ("\r\n" and a lone "\r" count as
// line ends); the last may have none.
std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::string cur;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n' || c == '\r') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      cur += '\n';
      lines.push_back(std::move(cur));
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) lines.push_back(std::move(cur));
  return lines;
}

// Removes back-trace noise of the boosting library, and blanks the lines of
// GPU plug-in chatter and memory reports (keeping their line end).
std::string clean_line(std::string line) {
  const bool has_end = !line.empty() && line.back() == '\n';
  std::string body = has_end ? line.substr(0, line.size() - 1) : line;
  static constexpr std::string_view kBt = "[bt]";
  static constexpr std::string_view kLib = "libxgboost.so";
  if (const auto bt = body.find(kBt); bt != std::string::npos) {
    const auto lib = body.rfind(kLib);
    if (lib != std::string::npos && lib >= bt + kBt.size()) body.erase(bt, lib + kLib.size() - bt);
  }
  for (std::string_view blanked : {"[GPU Plug-in]", "Begin GB", "End GB"}) {
    if (body.find(blanked) != std::string::npos) body.clear();
  }
  return has_end ? body + '\n' : body;
}

// The whole content of `file`.
std::string read_whole(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw_os(messages::kCannotOpen, file);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  std::string text;
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_os(messages::kCannotRead, file);
    }
    text.append(buf, static_cast<std::size_t>(n));
  }
  return text;
}

}  // namespace

void locked_write(const std::filesystem::path& file, std::string_view text) {
  const std::filesystem::path dir = file.parent_path();
  if (!dir.empty()) std::filesystem::create_directories(dir);
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) throw_os(messages::kCannotOpen, file);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }  // also releases the lock
  } closer{fd};
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) throw_os(messages::kCannotLock, file);
  }
  struct stat before {};
  const bool sized = ::fstat(fd, &before) == 0;
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t w = ::write(fd, text.data() + done, text.size() - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      // A failed append (a full disk) leaves the file as it found it: no
      // half-written report, and no empty file where there was none.
      const int err = errno;
      if (sized) {
        if (before.st_size == 0) {
          ::unlink(file.c_str());
        } else if (::ftruncate(fd, before.st_size) != 0) {
          // What was appended stays; the write's own error is the one reported.
        }
      }
      errno = err;
      throw_os(messages::kCannotWrite, file);
    }
    done += static_cast<std::size_t>(w);
  }
  ::flock(fd, LOCK_UN);
}

Value grab_error(const std::filesystem::path& file, std::optional<std::size_t> numlines) {
  std::error_code ec;
  if (file.empty() || !std::filesystem::is_regular_file(file, ec)) return Value();
  const std::vector<std::string> lines = split_lines(valid_utf8(read_whole(file)));
  Value::List summary;
  Value::List cleaned;
  for (const std::string& line : lines) {
    cleaned.emplace_back(clean_line(line));
    if (line.find("Error") != std::string::npos) summary.emplace_back(line);
  }
  summary.push_back(Value::list(std::move(cleaned)));
  if (numlines && summary.size() >= *numlines) summary.resize(*numlines);
  return Value::list(std::move(summary));
}

std::string find_exception(const std::filesystem::path& tmp_dir, std::string_view e_text,
                           const FunnelFiles& funnel) {
  std::filesystem::path stack_file;
  std::string report(e_text);
  if (funnel.file_stderr) {
    // An error here (the null device, a closed descriptor) is no reason to
    // lose the report.
    if (funnel.fh_stderr) ::fsync(*funnel.fh_stderr);
    const Value summary = grab_error(*funnel.file_stderr);
    stack_file = *funnel.file_stderr + ".stack";
    report += pyformat(messages::kWithStderr, py_repr(summary));
  } else {
    stack_file = tmp_dir / (logging::uuid4_text() + ".stack");
  }
  locked_write(stack_file, report);
  return report;
}

std::string exception_text(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const Error& err) {
    return err.py_str();
  } catch (const std::exception& err) {
    return err.what();
  } catch (...) {
    return std::string(messages::kUnknownException);
  }
}

Exception plain_exception_of(std::exception_ptr e) {
  Exception plain(exception_text(e));
  try {
    std::rethrow_exception(e);
  } catch (const Error& err) {
    plain.set_stack_text(err.stack_text());
  } catch (...) {
    // Not an engine error: no stack was kept where it was thrown.
  }
  plain.set_cause(std::move(e));
  return plain;
}

void find_raise_exception(const std::filesystem::path& tmp_dir, std::exception_ptr e,
                          const FunnelFiles& funnel) {
  find_exception(tmp_dir, exception_text(e), funnel);
  throw plain_exception_of(std::move(e));
}

}  // namespace vennelcore::process
