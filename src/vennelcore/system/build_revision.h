#pragma once
// The source revision the running engine was built from (the commit of its
// source tree), fixed by the build; nothing when it was built outside a git
// checkout. Never read from the working directory: a user's own repository
// says nothing of the engine.

#include <optional>
#include <string>

namespace vennelcore::system {

std::optional<std::string> build_revision();

}  // namespace vennelcore::system
