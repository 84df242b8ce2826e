#pragma once
// The service's log: one line per event on standard error, "YYYY/MM/DD
// HH:MM:SS " in local time, then the operands separated by single blanks.
// Lines from different threads never interleave.
#include <string>
#include <string_view>
#include <vector>

namespace forkwell {

using Command = std::vector<std::string>;

// A command list as the log and the error texts print it: "[a b c]". In an
// element, control characters print escaped ("\n", "\r", "\t", else
// "\xHH") and a backslash as "\\", so a client's command list can neither
// end a log line nor pass for an escape.
std::string command_text(const Command& command);

// A text a client or a child sent, as the log prints it: control characters
// and backslashes escaped as in `command_text`, so it cannot end a log line.
std::string log_text(std::string_view text);

// Writes one line made of the operands.
void log_line(std::initializer_list<std::string_view> operands);

}  // namespace forkwell
