/*
 * Reads a small file through one descriptor, judges whether it may serve as a token file, and
 * words the refusal if not. read_start_file only gathers facts and text; read_token_file applies
 * the rules in order, so the first fault met is the one reported, and fills the token only when
 * there is none. token_file_refusal then turns that result into a message.
 */
#include "httpserve/token_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace httpserve {

namespace {

bool blank(char c) {
  return std::isspace(static_cast<unsigned char>(c)) != 0;
}

}  // namespace

StartFile read_start_file(const std::string& path) {
  StartFile out;
  // O_NOCTTY keeps a terminal given as the path from becoming the controlling one.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    // Saved before close, which may change errno.
    out.error = errno;
    if (fd >= 0) ::close(fd);
    return out;
  }
  out.opened = true;
  out.owner = st.st_uid;
  out.mode = static_cast<unsigned>(st.st_mode) & 07777u;
  out.regular = S_ISREG(st.st_mode);
  char buf[4096];
  // Anything but a regular file skips the loop with `opened` still true, which lets the caller
  // tell a wrong kind from a failed read.
  while (out.regular) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      out.error = errno;
      // A read that fails midway counts as not opened, and the part already read is dropped so
      // that it can't pass for a whole token.
      out.opened = false;
      out.text.clear();
      break;
    }
    if (n == 0) break;
    out.text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

TokenFile read_token_file(const std::string& path) {
  TokenFile out;
  StartFile f = read_start_file(path);
  out.mode = f.mode;
  out.owner = f.owner;
  out.error = f.error;
  // This test comes first because after a failed open the other fields hold only their defaults.
  // For the mode, 0600 passes, while 0640 leaves 040 under the mask and is too open.
  if (!f.opened) out.fault = TokenFileFault::unreadable;
  else if (!f.regular) out.fault = TokenFileFault::not_regular;
  else if (f.owner != ::geteuid()) out.fault = TokenFileFault::not_owned;
  else if ((f.mode & 077u) != 0) out.fault = TokenFileFault::too_open;
  if (out.fault != TokenFileFault::none) return out;
  std::string& text = f.text;
  while (!text.empty() && blank(text.back())) text.pop_back();
  std::size_t start = 0;
  while (start < text.size() && blank(text[start])) ++start;
  // Only the ends are trimmed: " a b\n" becomes "a b".
  text.erase(0, start);
  if (text.empty()) {
    out.fault = TokenFileFault::empty;
    return out;
  }
  out.token = std::move(text);
  return out;
}

std::string token_file_refusal(const std::string& path, const TokenFile& t) {
  switch (t.fault) {
    case TokenFileFault::none:
      return {};
    case TokenFileFault::unreadable:
      return "cannot read " + path + ": " + (t.error ? std::strerror(t.error) : "it cannot be opened");
    case TokenFileFault::not_regular:
      return "the token file " + path + " is not a regular file: give a file that holds the token";
    case TokenFileFault::not_owned:
      return "the token file " + path + " belongs to another user (uid " + std::to_string(t.owner) +
             "): it must be owned by the user the server runs as (uid " + std::to_string(::geteuid()) + ")";
    case TokenFileFault::too_open:
      return too_open_message(path, t.mode);
    case TokenFileFault::empty:
      return "the token file " + path + " holds no token";
  }
  return {};
}

std::string too_open_message(const std::string& path, unsigned mode) {
  // Called twice: with no buffer it returns the length needed, then it fills a string of that
  // size.
  const auto print = [&](char* to, std::size_t room) {
    return std::snprintf(
        to, room,
        "Permissions %04o for '%s' are too open: the token file must be readable by its owner alone (chmod 600 %s)",
        mode & 07777u, path.c_str(), path.c_str());
  };
  // The extra byte is for snprintf's closing NUL, which pop_back drops again; a negative result
  // counts as length 0.
  std::string out(static_cast<std::size_t>(std::max(print(nullptr, 0), 0)) + 1, '\0');
  print(out.data(), out.size());
  out.pop_back();
  return out;
}

}  // namespace httpserve
