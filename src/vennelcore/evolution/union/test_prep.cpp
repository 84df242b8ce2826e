#include "vennelcore/evolution/union/test_prep.h"

#include <mutex>
#include <optional>

#include "framekit/pandas/pandas_compat.h"
#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/literal.h"
#include "vennelcore/evolution/union/messages.h"
#include "vennelcore/evolution/union/sanitize.h"

namespace vennelcore::evolution {

namespace {

// The marker as a number when the whole text reads as one. Each marker is
// read on its own: read together as one comma-joined line, a marker that
// holds a comma (or a line break) would fall apart into pieces, and values
// equal to a piece would be made missing though no marker names them.
std::optional<framekit::Scalar> typed_marker(const std::string& marker) {
  const framekit::Column parsed = framekit::pandas::to_numeric(framekit::Column::from_strings({marker}),
                                                               framekit::pandas::Errors::coerce);
  if (parsed.is_na(0)) return std::nullopt;
  return parsed.get(0);
}

// The markers that read as numbers, as numbers, in the markers' order. A
// scoring process reads the same markers for every row it scores: the
// last list's numbers are kept and handed out again for an equal list.
std::vector<framekit::Scalar> typed_markers(const std::vector<std::string>& markers) {
  struct Kept {
    std::mutex mutex;
    std::optional<std::vector<std::string>> markers;
    std::vector<framekit::Scalar> typed;
  };
  static Kept kept;
  {
    const std::lock_guard lock(kept.mutex);
    if (kept.markers == markers) return kept.typed;
  }
  std::vector<framekit::Scalar> typed;
  for (const std::string& m : markers)
    if (auto t = typed_marker(m)) typed.push_back(*t);
  const std::lock_guard lock(kept.mutex);
  kept.markers = markers;
  kept.typed = typed;
  return typed;
}

}  // namespace

std::vector<std::string> configured_missing_values() {
  Value v = config::config().get("missing_values");
  if (v.is_string()) v = core::parse_py_literal(v.as_string());
  std::vector<std::string> out;
  VZ_ASSERT(v.is_sequence(), std::string(union_messages::kMarkersNotText));
  for (const Value& m : v.as_sequence()) {
    VZ_ASSERT(m.is_string(), std::string(union_messages::kMarkersNotText));
    out.push_back(m.as_string());
  }
  return out;
}

framekit::Frame update_missing(const framekit::Frame& frame,
                               const std::optional<std::vector<std::string>>& missing,
                               const std::optional<std::vector<std::string>>& col_names) {
  const std::vector<std::string> markers = missing ? *missing : configured_missing_values();
  std::vector<std::string> kept;
  for (const std::string& c : col_names ? *col_names : frame.names())
    if (frame.has_column(c)) kept.push_back(c);
  framekit::Frame table = frame.select(kept);
  if (table.ncols() == 0 || markers.empty()) return table;
  const std::vector<framekit::Scalar> typed = typed_markers(markers);
  if (!typed.empty()) table.replace(typed, std::vector<framekit::Scalar>(typed.size(), framekit::Scalar()));
  std::vector<framekit::Scalar> texts(markers.begin(), markers.end());
  table.replace(texts, std::vector<framekit::Scalar>(texts.size(), framekit::Scalar()));
  return table;
}

framekit::Frame prep_test_inplace(framekit::Frame& frame, const std::optional<DTypes>& dtypes,
                                  const std::vector<std::string>& missing_values) {
  const auto shape1 = frame.shape();
  // The steps work on a copy (columns are shared, not copied): the caller's
  // frame takes the new names and types only when both steps succeeded.
  framekit::Frame work = frame;
  sanitize_scored_frame(&work);
  enforce_types(&work, dtypes);
  framekit::Frame out = update_missing(work, missing_values);
  VZ_ASSERT(out.shape() == shape1, std::string(union_messages::kShapeChanged));
  frame = std::move(work);
  return out;
}

}  // namespace vennelcore::evolution
