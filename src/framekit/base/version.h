#pragma once
// The frame library's own version and the source revision it was built from.

#include <string_view>

namespace framekit {

// The release text, e.g. "0.1.0".
std::string_view version();

// The source revision of the build (the commit the tree stood at when the
// build was configured); "" when it was not known then.
std::string_view git_revision();

}  // namespace framekit
