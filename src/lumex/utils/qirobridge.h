#pragma once
// The library's one bridge to the Qiro-3 backend: connecting from a settings
// dict, and turning data files, data given by location, tables and label
// columns into backend frames together with the flag that says whether the
// caller must remove the frame after use.
#include <string>

#include "lumex/core/data.h"
#include "vennelcore/core/value.h"

namespace lumex::utils {

// Connects with the host, port and memory sizes under LumexConfig's keys of
// `config` (none counts as an empty dict): "localhost" and 54321 when absent.
void qiro_init(const vennelcore::core::Value& config = vennelcore::core::Value());

// A path text or a PersistedData: (the imported frame, true). A backend frame
// without labels: (that frame, false). A table with labels to its right
// when they are not empty: (a new frame, true); the frames of the table and
// of the labels it is bound from are left on the backend.
core::QiroFramePair to_qiroframe(const core::Data& data, const core::Data& labels = core::Data());

// Has the backend import a path text or a PersistedData ("header" 1 unless
// its options say otherwise); a backend frame comes back as it is.
qiro::QiroFrame upload_data(const core::Data& data);

// `path`, "../" + `path` or "../../" + `path`, whichever exists first; the
// prefixes go in front of the text as it is, an absolute path's too.
std::string find_locally(const std::string& path);

}  // namespace lumex::utils
