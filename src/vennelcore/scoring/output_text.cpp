/*
 * Turns raw output bytes into text and cuts text into lines. The two strict decoders return the
 * input unchanged or throw a UnicodeDecodeError worded like Python's, while decode_replacing does
 * not reject bad bytes but substitutes them. The UTF-8 decoders both advance by
 * core::utf8_sequence_length and treat 0 as an invalid position; undecodable_utf8 then works out
 * the reason.
 */
#include "vennelcore/scoring/output_text.h"

#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/utf8.h"
#include "vennelcore/scoring/messages.h"

namespace vennelcore::scoring {

namespace {

bool is_continuation(unsigned char b) { return b >= 0x80 && b <= 0xBF; }

// Bytes a sequence with this lead byte needs; 0 for a byte no sequence starts with.
std::size_t needed_for_lead(unsigned char b) {
  // C0 and C1 are left out because they could only start overlong forms, and leads above F4 would
  // pass U+10FFFF.
  if (b >= 0xC2 && b <= 0xDF) return 2;
  if (b >= 0xE0 && b <= 0xEF) return 3;
  if (b >= 0xF0 && b <= 0xF4) return 4;
  return 0;
}

[[noreturn]] void undecodable_utf8(const std::string& s, std::size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  const std::size_t need = needed_for_lead(b);
  if (need == 0)
    throw UnicodeDecodeError(core::pyformat(
        kUtf8Undecodable, {Value(std::int64_t{b}), Value(static_cast<std::int64_t>(i)), Value("invalid start byte")}));
  // j ends at the first byte that does not continue the sequence, at the end of the text, or after
  // the full length.
  std::size_t j = i + 1;
  while (j < s.size() && j < i + need && is_continuation(static_cast<unsigned char>(s[j]))) ++j;
  // Covers a wrong byte, as in E2 41, and a sequence complete in length but still rejected, such
  // as the overlong E0 80 80.
  if (j < s.size() || j == i + need)
    throw UnicodeDecodeError(core::pyformat(kUtf8Undecodable, {Value(std::int64_t{b}), Value(static_cast<std::int64_t>(i)),
                                                               Value("invalid continuation byte")}));
  // The text ends inside the sequence.
  if (j == i + 1)
    throw UnicodeDecodeError(core::pyformat(
        kUtf8Undecodable, {Value(std::int64_t{b}), Value(static_cast<std::int64_t>(i)), Value("unexpected end of data")}));
  // j is one past the last byte present, hence j - 1 for an inclusive range.
  throw UnicodeDecodeError(core::pyformat(
      kUtf8UndecodableTail, {Value(static_cast<std::int64_t>(i)), Value(static_cast<std::int64_t>(j - 1))}));
}

}  // namespace

std::string decode_utf8_strict(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = core::utf8_sequence_length(s, i);
    if (n == 0) undecodable_utf8(s, i);
    i += n;
  }
  return s;
}

std::string decode_ascii_strict(const std::string& s) {
  for (std::size_t i = 0; i < s.size(); ++i)
    if (const auto b = static_cast<unsigned char>(s[i]); b > 0x7F)
      throw UnicodeDecodeError(
          core::pyformat(kAsciiUndecodable, {Value(std::int64_t{b}), Value(static_cast<std::int64_t>(i))}));
  return s;
}

std::string decode_replacing(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = core::utf8_sequence_length(s, i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      // Moves on by a single byte, so decoding resumes at the next one and a valid character after
      // a bad byte is kept.
      ++i;
    } else {
      out.append(s, i, n);
      i += n;
    }
  }
  return out;
}

// Lines at every line boundary a text knows; no empty last line after a final boundary.
std::vector<std::string> split_lines(const std::string& s) {
  std::vector<std::string> lines;
  std::string cur;
  // Tells an unfinished last line from none: 'a\n' gives one line, 'a\n\nb' gives 'a', '' and 'b',
  // and an empty text gives no lines.
  bool open = false;
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t len = 0;
    if (b == '\n' || b == 0x0b || b == 0x0c || (b >= 0x1c && b <= 0x1e))
      len = 1;
    else if (b == '\r')
      len = (i + 1 < s.size() && s[i + 1] == '\n') ? 2 : 1;
    else if (s.compare(i, 2, "\xC2\x85") == 0)
      len = 2;
    else if (s.compare(i, 3, "\xE2\x80\xA8") == 0 || s.compare(i, 3, "\xE2\x80\xA9") == 0)
      len = 3;
    // len is the boundary's size in bytes, so '\r\n' is skipped as one boundary and adds no empty
    // line.
    if (len) {
      lines.push_back(std::move(cur));
      // A moved-from string has an unspecified value, so it is cleared before the next line is
      // collected.
      cur.clear();
      open = false;
      i += len;
    } else {
      cur += s[i++];
      open = true;
    }
  }
  if (open) lines.push_back(std::move(cur));
  return lines;
}

}  // namespace vennelcore::scoring
