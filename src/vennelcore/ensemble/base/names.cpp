/*
 * Builds file names around a fresh UUID, so equal prefix and suffix still give distinct names.
 */
#include "vennelcore/ensemble/base/names.h"

#include "vennelcore/logging/funnels.h"

namespace vennelcore::ensemble::names {

std::string fresh(std::string_view prefix, std::string_view suffix) {
  std::string s(prefix);
  s += logging::uuid4_text();
  s += suffix;
  return s;
}

}  // namespace vennelcore::ensemble::names
