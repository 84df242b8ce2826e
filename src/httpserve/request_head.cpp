/*
 * Looks up headers in a raw request head, reads lengths from them, follows a chunked body to its
 * end and works out a body's time allowance. stated_body_length and header_has_token both go
 * through head_header, whose result is a view into the caller's head and must not outlive it. Two
 * chunk readers share chunk_size: chunked_body_end needs the whole body so far in one buffer and
 * resumes from `*parsed`, while ChunkedScan::feed takes successive pieces and keeps its place in
 * its own fields.
 */
#include "httpserve/request_head.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace httpserve {

namespace {

bool same_header_text(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::ranges::equal(a, b, [](char x, char y) {
           // tolower is undefined for a negative char, so bytes above 127 are cast first.
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view without_blanks(std::string_view v) {
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  return v;
}

}  // namespace

std::optional<std::string_view> head_header(std::string_view head, std::string_view name) {
  // Starting at the first CRLF skips the request line, so a colon in its target is never taken for
  // a header.
  std::size_t at = head.find("\r\n");
  while (at != std::string_view::npos) {
    const std::size_t begin = at + 2;
    const std::size_t end = head.find("\r\n", begin);
    // A last line without its CRLF is still read, up to the head's end.
    const std::string_view line = head.substr(begin, end == std::string_view::npos ? end : end - begin);
    // The blank line ends the headers; what follows it is not searched.
    if (line.empty()) break;
    const std::size_t colon = line.find(':');
    const std::string_view key = line.substr(0, colon);
    if (colon != std::string_view::npos && same_header_text(key, name))
      return without_blanks(line.substr(colon + 1));
    at = end;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> content_length_value(std::string_view value) {
  std::uint64_t length = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
  // from_chars takes no sign or leading blank here, reports overflow in `ec`, and must stop at the
  // very end: "12a" stops at the "a" and gives nullopt.
  if (value.empty() || ec != std::errc() || end != value.data() + value.size()) return std::nullopt;
  return length;
}

std::optional<std::uint64_t> stated_body_length(std::string_view head) {
  const auto stated = head_header(head, "Content-Length");
  return stated ? content_length_value(*stated) : std::optional<std::uint64_t>(0);
}

bool header_has_token(std::string_view head, std::string_view name, std::string_view token) {
  const auto value = head_header(head, name);
  if (!value) return false;
  for (std::string_view rest = *value; !rest.empty();) {
    const std::size_t comma = rest.find(',');
    if (same_header_text(without_blanks(rest.substr(0, comma)), token)) return true;
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
  }
  return false;
}

std::string without_header(std::string_view head, std::string_view name) {
  std::string out;
  std::size_t at = 0;
  while (at < head.size()) {
    const std::size_t end = head.find("\r\n", at);
    const std::size_t next = end == std::string_view::npos ? head.size() : end + 2;
    // The line keeps its CRLF, so kept lines are copied byte for byte, and the closing blank line
    // stays because it has no colon.
    const std::string_view line = head.substr(at, next - at);
    const std::size_t colon = line.find(':');
    if (at == 0 || colon == std::string_view::npos || !same_header_text(line.substr(0, colon), name))
      out += line;
    at = next;
  }
  return out;
}

namespace {

// The size a chunk's size line states, in hexadecimal, perhaps followed by
// extensions; nullopt for a line that is none.
std::optional<std::uint64_t> chunk_size(std::string_view line) {
  const std::string_view text = without_blanks(line.substr(0, line.find(';')));
  std::uint64_t size = 0;
  // "1A;x=1" gives 26; "0x1A" is refused, since from_chars stops at the "x".
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), size, 16);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return size;
}

}  // namespace

std::optional<std::size_t> chunked_body_end(std::string_view bytes, std::size_t* parsed) {
  std::size_t at = *parsed;
  for (;;) {
    const std::size_t line_end = bytes.find("\r\n", at);
    // A size line still without its CRLF after 1024 bytes counts as broken; a shorter one may yet
    // be completed.
    if (line_end == std::string_view::npos)
      return bytes.size() - at > 1024 ? std::optional(at) : std::nullopt;
    // The size, in hexadecimal, perhaps followed by extensions.
    const std::optional<std::uint64_t> chunk = chunk_size(bytes.substr(at, line_end - at));
    if (!chunk) return at;
    const std::uint64_t size = *chunk;
    // The search starts at the size line's own CRLF, so "0\r\n\r\n", which has no trailers, ends
    // at 5.
    if (size == 0) {
      // The trailers, up to a blank line.
      const std::size_t blank = bytes.find("\r\n\r\n", line_end);
      if (blank != std::string_view::npos) return blank + 4;
      return std::nullopt;
    }
    // Checked before the sum below, which a huge stated size would make wrap round.
    if (size > bytes.size()) return std::nullopt;
    const std::size_t data_end = line_end + 2 + static_cast<std::size_t>(size);
    if (bytes.size() < data_end + 2) return std::nullopt;
    if (bytes.substr(data_end, 2) != "\r\n") return data_end;
    // Moves on only past a whole chunk, so a partial one is read again from its size line.
    // "3\r\nabc\r\n" has its data end at 6 and sets `*parsed` to 8.
    at = *parsed = data_end + 2;
  }
}

// Goes from size to data to data_end and back to size, until a size of 0 leads to the trailers. A
// piece may stop anywhere, as `state`, `left` and `line` carry over to the next call.
// "5\r\nhello\r\n0\r\n\r\n" returns 15 with `data` at 5, however it is split the counts add up to
// that.
std::size_t ChunkedScan::feed(std::string_view bytes) {
  constexpr std::size_t kMaxLine = 1024;
  std::size_t i = 0;
  while (i < bytes.size() && !done && !broken) {
    if (state == State::data) {
      const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(left, bytes.size() - i));
      i += take;
      left -= take;
      data += take;
      if (left == 0) {
        state = State::data_end;
        left = 2;
      }
      continue;
    }
    if (state == State::data_end) {
      // `left` is 2 where the CR is due and 1 for the LF; a wrong byte is still counted as read.
      broken = bytes[i++] != (left == 2 ? '\r' : '\n');
      if (--left == 0) state = State::size;
      continue;
    }
    line.push_back(bytes[i++]);
    if (line.size() > kMaxLine) broken = true;
    if (broken || !line.ends_with("\r\n")) continue;
    const std::string_view text(line.data(), line.size() - 2);
    if (state == State::trailer) {
      // Only an empty line ends the trailers; others are dropped.
      done = text.empty();
    } else if (const std::optional<std::uint64_t> size = chunk_size(text); !size) {
      broken = true;
    } else {
      state = *size == 0 ? State::trailer : State::data;
      left = *size;
    }
    line.clear();
  }
  return i;
}

std::optional<std::chrono::milliseconds> body_time(std::uint64_t length, std::size_t rate,
                                                   std::chrono::milliseconds header_limit,
                                                   std::chrono::milliseconds request_limit) {
  // Whole seconds and the remainder are converted apart, so the part second is kept: 2500 bytes at
  // rate 1000 give 2000 + 500 ms.
  const std::uint64_t body_ms = rate == 0 ? 0 : length / rate * 1000 + length % rate * 1000 / rate;
  if (body_ms >= static_cast<std::uint64_t>(request_limit.count())) return std::nullopt;
  return std::min(header_limit, request_limit) +
         std::chrono::milliseconds(static_cast<std::int64_t>(body_ms));
}

}  // namespace httpserve
