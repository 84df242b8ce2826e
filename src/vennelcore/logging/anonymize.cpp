#include "vennelcore/logging/anonymize.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>

#include <fmt/format.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/utf8.h"

namespace vennelcore::logging {

namespace {

using core::utf8_sequence_length;

std::size_t char_count(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++n) {
    std::size_t len = utf8_sequence_length(s, i);
    i += len ? len : 1;
  }
  return n;
}

std::string clean(std::string_view span, std::string_view suffix) {
  if (span.empty()) return {};
  std::size_t chars = char_count(span);
  if (span.front() == '%' && chars <= 2) return fmt::format("<<<{}>>>{}", span, suffix);
  return fmt::format("<anonymized>{}</>{}", anonymize_string(span), suffix);
}

// One substitution pass: each `open` ... first `close` after it becomes
// clean(span, suffix). Without `cross_lines` a span ends at the line's end,
// and an opening with no closing on its line is left as it is.
// Each span between `open` and `close` replaced by `replace(span)`, the
// marks with it.
template <class Replace>
std::string substitute(std::string_view src, std::string_view open, std::string_view close, bool cross_lines,
                       Replace&& replace) {
  std::string out;
  out.reserve(src.size());
  std::size_t pos = 0;  // copied up to here
  std::size_t i = 0;    // next place a match may start
  while (true) {
    std::size_t start = src.find(open, i);
    if (start == std::string_view::npos) break;
    std::size_t span_begin = start + open.size();
    std::size_t limit = src.size();
    if (!cross_lines) {
      std::size_t nl = src.find('\n', span_begin);
      if (nl != std::string_view::npos) limit = nl;
    }
    // The closing is sought on the opening's line only (the closing texts
    // hold no line feed), so every line is scanned once, not once per opening.
    std::size_t end = src.substr(0, limit).find(close, span_begin);
    if (end == std::string_view::npos) {
      if (limit == src.size()) break;  // no closing after this opening: none after a later one either
      i = limit;                       // none on this line: no match starts on it
      continue;
    }
    out.append(src.substr(pos, start - pos));
    out += replace(src.substr(span_begin, end - span_begin));
    pos = i = end + close.size();
  }
  out.append(src.substr(pos));
  return out;
}

// Bytes 0x80-0xFF of Windows-1252; 0xFFFF marks the five undefined bytes.
constexpr std::array<std::uint16_t, 128> cp1252_high = {
    0x20AC, 0xFFFF, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152,
    0xFFFF, 0x017D, 0xFFFF, 0xFFFF, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122,
    0x0161, 0x203A, 0x0153, 0xFFFF, 0x017E, 0x0178, 0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6,
    0x00A7, 0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF, 0x00B0, 0x00B1, 0x00B2, 0x00B3,
    0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF, 0x00C0,
    0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7, 0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD,
    0x00CE, 0x00CF, 0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7, 0x00D8, 0x00D9, 0x00DA,
    0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF, 0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7,
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF, 0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4,
    0x00F5, 0x00F6, 0x00F7, 0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF,
};

constexpr std::array<std::uint16_t, 256> cp500_table = {
    0x0000, 0x0001, 0x0002, 0x0003, 0x009C, 0x0009, 0x0086, 0x007F, 0x0097, 0x008D, 0x008E, 0x000B, 0x000C,
    0x000D, 0x000E, 0x000F, 0x0010, 0x0011, 0x0012, 0x0013, 0x009D, 0x0085, 0x0008, 0x0087, 0x0018, 0x0019,
    0x0092, 0x008F, 0x001C, 0x001D, 0x001E, 0x001F, 0x0080, 0x0081, 0x0082, 0x0083, 0x0084, 0x000A, 0x0017,
    0x001B, 0x0088, 0x0089, 0x008A, 0x008B, 0x008C, 0x0005, 0x0006, 0x0007, 0x0090, 0x0091, 0x0016, 0x0093,
    0x0094, 0x0095, 0x0096, 0x0004, 0x0098, 0x0099, 0x009A, 0x009B, 0x0014, 0x0015, 0x009E, 0x001A, 0x0020,
    0x00A0, 0x00E2, 0x00E4, 0x00E0, 0x00E1, 0x00E3, 0x00E5, 0x00E7, 0x00F1, 0x005B, 0x002E, 0x003C, 0x0028,
    0x002B, 0x0021, 0x0026, 0x00E9, 0x00EA, 0x00EB, 0x00E8, 0x00ED, 0x00EE, 0x00EF, 0x00EC, 0x00DF, 0x005D,
    0x0024, 0x002A, 0x0029, 0x003B, 0x005E, 0x002D, 0x002F, 0x00C2, 0x00C4, 0x00C0, 0x00C1, 0x00C3, 0x00C5,
    0x00C7, 0x00D1, 0x00A6, 0x002C, 0x0025, 0x005F, 0x003E, 0x003F, 0x00F8, 0x00C9, 0x00CA, 0x00CB, 0x00C8,
    0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x0060, 0x003A, 0x0023, 0x0040, 0x0027, 0x003D, 0x0022, 0x00D8, 0x0061,
    0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x00AB, 0x00BB, 0x00F0, 0x00FD, 0x00FE,
    0x00B1, 0x00B0, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F, 0x0070, 0x0071, 0x0072, 0x00AA, 0x00BA,
    0x00E6, 0x00B8, 0x00C6, 0x00A4, 0x00B5, 0x007E, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077, 0x0078, 0x0079,
    0x007A, 0x00A1, 0x00BF, 0x00D0, 0x00DD, 0x00DE, 0x00AE, 0x00A2, 0x00A3, 0x00A5, 0x00B7, 0x00A9, 0x00A7,
    0x00B6, 0x00BC, 0x00BD, 0x00BE, 0x00AC, 0x007C, 0x00AF, 0x00A8, 0x00B4, 0x00D7, 0x007B, 0x0041, 0x0042,
    0x0043, 0x0044, 0x0045, 0x0046, 0x0047, 0x0048, 0x0049, 0x00AD, 0x00F4, 0x00F6, 0x00F2, 0x00F3, 0x00F5,
    0x007D, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x00B9, 0x00FB, 0x00FC,
    0x00F9, 0x00FA, 0x00FF, 0x005C, 0x00F7, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A,
    0x00B2, 0x00D4, 0x00D6, 0x00D2, 0x00D3, 0x00D5, 0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036,
    0x0037, 0x0038, 0x0039, 0x00B3, 0x00DB, 0x00DC, 0x00D9, 0x00DA, 0x009F,
};

// Universal line ends: CR LF and a lone CR are read as LF.
std::string normalise_newlines(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r') {
      out += '\n';
      if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string head_lines(const std::string& text, int nlines) {
  if (nlines < 0) return {};
  std::size_t pos = 0;
  for (int line = 0; line <= nlines && pos < text.size(); ++line) {
    auto nl = text.find('\n', pos);
    pos = nl == std::string::npos ? text.size() : nl + 1;
  }
  return text.substr(0, pos);
}

// The most bytes a head is taken from: ample for the lines of a report,
// bounded for a file of one endless line.
constexpr std::size_t kHeadBytes = std::size_t(1) << 20;

[[noreturn]] void fail_open(int err, const std::filesystem::path& filename) {
  if (err == ENOENT)
    raise<FileNotFoundError>("[Errno {}] {}: '{}'", err, std::strerror(err), filename.string());
  raise<OSError>("[Errno {}] {}: '{}'", err, std::strerror(err), filename.string());
}

std::optional<std::string> decode_utf8(std::string_view raw) {
  for (std::size_t i = 0; i < raw.size();) {
    std::size_t n = utf8_sequence_length(raw, i);
    if (!n) return std::nullopt;
    i += n;
  }
  return std::string(raw);
}

std::optional<std::string> decode_cp1252(std::string_view raw) {
  std::string out;
  for (unsigned char c : raw) {
    if (c < 0x80) {
      out += static_cast<char>(c);
      continue;
    }
    std::uint16_t cp = cp1252_high[c - 0x80];
    if (cp == 0xFFFF) return std::nullopt;
    core::append_utf8(out, cp);
  }
  return out;
}

std::string decode_cp500(std::string_view raw) {
  std::string out;
  for (unsigned char c : raw) core::append_utf8(out, cp500_table[c]);
  return out;
}

// The head lines of a prefix of a file, decoded as UTF-8, else
// Windows-1252, else code page 500. A prefix that stops before the end
// (`cut`) may end inside a UTF-8 character; that piece is not judged.
std::string decode_head(std::string_view raw, bool cut, int nlines) {
  std::string_view whole = raw;
  if (cut) {
    std::size_t k = raw.size(), back = 0;
    while (back < 3 && k > 0 && (static_cast<unsigned char>(raw[k - 1]) & 0xC0) == 0x80) --k, ++back;
    if (k > 0 && static_cast<unsigned char>(raw[k - 1]) >= 0xC0) whole = raw.substr(0, k - 1);
  }
  if (auto t = decode_utf8(whole)) return head_lines(normalise_newlines(*t), nlines);
  if (auto t = decode_cp1252(raw)) return head_lines(normalise_newlines(*t), nlines);
  return head_lines(normalise_newlines(decode_cp500(raw)), nlines);
}

}  // namespace

std::string anonymize_string(std::string_view src) {
  std::string out;
  out.reserve(src.size());
  for (std::size_t i = 0; i < src.size();) {
    std::size_t n = utf8_sequence_length(src, i);
    if (n == 1) {
      char c = src[i];
      if (c >= '1' && c <= '9')
        out += '5';
      else if (c >= 'a' && c <= 'z')
        out += 'x';
      else if (c >= 'A' && c <= 'Z')
        out += 'X';
      else if (c == 127)
        out += 'U';
      else
        out += c;
      i += 1;
    } else {
      out += 'U';
      i += n ? n : 1;
    }
  }
  return out;
}

std::string anonymize_message(std::string_view src) {
  std::string pass1 =
      substitute(src, "<<<", ">>>", /*cross_lines=*/true, [](std::string_view s) { return clean(s, ""); });
  return substitute(pass1, "[", "] not in index", /*cross_lines=*/false,
                    [](std::string_view s) { return clean(s, " <= KeyError (not in index)"); });
}

std::string unmark_message(std::string_view src) {
  return substitute(src, "<<<", ">>>", /*cross_lines=*/true,
                    [](std::string_view s) { return std::string(s); });
}

std::string text_head(std::string_view raw, int nlines) {
  const bool cut = raw.size() > kHeadBytes;
  return decode_head(raw.substr(0, kHeadBytes), cut, nlines);
}

std::string get_file_head(const std::filesystem::path& filename, int nlines) {
  std::error_code ec;
  if (std::filesystem::is_directory(filename, ec))
    raise<OSError>("[Errno {}] {}: '{}'", EISDIR, std::strerror(EISDIR), filename.string());
  // Without a wait for a writer, should the path be a named pipe.
  const int fd = ::open(filename.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) fail_open(errno, filename);
  struct Close {
    int fd;
    ~Close() { ::close(fd); }
  } close_fd{fd};
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  // Only a prefix is read: the lines asked for, and one more so that a
  // line end split between two reads is seen whole, or kHeadBytes.
  std::string raw;
  std::size_t ends = 0;
  bool at_end = false;
  std::array<char, 1 << 16> chunk;
  while (raw.size() < kHeadBytes) {
    const ssize_t n = ::read(fd, chunk.data(), std::min(chunk.size(), kHeadBytes - raw.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail_open(errno, filename);
    if (n == 0) {
      at_end = true;
      break;
    }
    const std::string_view got(chunk.data(), static_cast<std::size_t>(n));
    for (std::size_t i = 0; i < got.size(); ++i) {
      ends += got[i] == '\n' || (got[i] == '\r' && (i + 1 == got.size() || got[i + 1] != '\n'));
    }
    raw.append(got);
    if (nlines < 0 || ends > static_cast<std::size_t>(nlines) + 1) break;
  }
  return decode_head(raw, !at_end, nlines);
}

}  // namespace vennelcore::logging
