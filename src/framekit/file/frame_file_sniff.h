#pragma once
// Telling a binary frame file by its first bytes, for readers that must not
// take one for something else.
#include <string_view>

namespace framekit {

// True when `head` begins with the mark that starts every frame file (a
// complete one, or one cut short).
bool starts_like_frame_file(std::string_view head);

}  // namespace framekit
