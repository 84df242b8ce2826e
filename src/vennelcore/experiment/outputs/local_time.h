#pragma once

#include <string>

namespace vennelcore::experiment {

// The host's local time now, in a strftime format: the summaries' and the
// genes summary's experiment lines show it to the minute.
std::string local_time_text(const char* strftime_format);

// "%Y-%m-%d %H:%M", as those lines give it.
std::string local_time_minutes();

}  // namespace vennelcore::experiment
