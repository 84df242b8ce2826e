/*
 * Hands out the revision text compiled in through VENNEL_BUILD_REVISION, with an empty text
 * reported as no value.
 */
#include "vennelcore/system/build_revision.h"

#include "vennel_revision.h"

namespace vennelcore::system {

std::optional<std::string> build_revision() {
  const std::string revision = VENNEL_BUILD_REVISION;
  if (revision.empty()) return std::nullopt;
  return revision;
}

}  // namespace vennelcore::system
