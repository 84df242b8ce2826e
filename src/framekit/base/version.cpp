/*
 * Exposes two build-time texts, the version and the revision, as string views.
 */
#include "framekit/base/version.h"

#include "framekit/base/revision.h"

namespace framekit {

std::string_view version() { return FRAMEKIT_VERSION_TEXT; }

std::string_view git_revision() { return FRAMEKIT_GIT_REVISION_TEXT; }

}  // namespace framekit
