#pragma once
// Outside text (a column name, a setting's value) as messages and listings
// show it: cut when long, so that one value of megabytes does not flood a
// console or a log, and with its control characters escaped where it
// reaches a terminal.

#include <cstddef>
#include <string>
#include <string_view>

namespace vennelcore::core {

// How many characters of a name a message or a table shows.
inline constexpr std::size_t kShownNameChars = 100;
// How many characters of a setting's value a message or a listing shows:
// well above any packaged value, far below a value of megabytes.
inline constexpr std::size_t kShownValueChars = 1000;

// `s` whole when it has at most `max_chars` characters (UTF-8 code points),
// else its first `max_chars` and "...".
std::string cut_text(std::string_view s, std::size_t max_chars);

// `s` cut to kShownValueChars.
inline std::string shown_value(std::string_view s) {
  return cut_text(s, kShownValueChars);
}

// A name for a terminal: cut to kShownNameChars, its control characters
// escaped as Python's text form of a str escapes them ("\x1b", "\n"), with
// no quotes around it. Printable non-ASCII text stays as it is.
std::string shown_name(std::string_view name);

// `text` with the characters that steer a terminal written as escapes
// ("\x1b", "\x07", "\r", "\x9b"): the C0 controls but tab and line feed,
// DEL and the C1 controls. Lines and columns stay as they are; text without
// such a character comes back unchanged.
std::string escape_terminal_controls(std::string_view text);

}  // namespace vennelcore::core
