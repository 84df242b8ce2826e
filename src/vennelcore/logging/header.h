#pragma once
// The banner that opens every log file the engine starts.

#include <string>

namespace vennelcore::logging {

// 15 lines: notice, rule, the title "QIRO TORVANE <SERVER|EXPERIMENT> LOGFILE
// [(ANONYMIZED)]", the licence notice and the closing rule; followed, when the
// working directory holds a file "LICENSE", by its text unchanged.
std::string logger_header(bool server, bool anonymized);

}  // namespace vennelcore::logging
