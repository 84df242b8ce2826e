/*
 * Collects a pipeline's ops and named frames, and sends reads and writes of date formats and NA
 * texts to the outermost writer through `root`. Ops and frames stay with the writer they were
 * given to.
 */
#include "vennelcore/vexo/base/writer.h"

#include "vennelcore/core/errors.h"
#include "vennelcore/vexo/base/transformer.h"

namespace vennelcore::vexo {

VexoWriter& VexoWriter::operator+=(std::shared_ptr<VexoTransformer> op) {
  if (!op) throw TypeError("VexoWriter takes an op, not None");
  // Appended by copy and before the hook, so `on_append` already finds the op in `ops()` and the
  // pointer is still usable.
  ops_.push_back(op);
  op->on_append(*this);
  return *this;
}

void VexoWriter::add_frame(const VexoFrame& frame, std::string_view role) {
  for (auto& [r, f] : frames_)
    if (r == role) {
      f = frame;
      return;
    }
  frames_.emplace_back(std::string(role), frame);
}

// The pointer goes into the vector, so adding a frame under a new role may invalidate it.
const VexoFrame* VexoWriter::frame(std::string_view role) const {
  for (const auto& [r, f] : frames_)
    if (r == role) return &f;
  return nullptr;
}

// The outer writer is owned by whoever is writing the pipeline, so the
// reference stays good after the lock's own copy is dropped.
VexoWriter& VexoWriter::root() {
  const auto outer = outer_.lock();
  // Climbs one level per call; a writer whose outer is gone becomes its own root and uses its own
  // fields.
  return outer ? outer->root() : *this;
}

const VexoWriter& VexoWriter::root() const {
  const auto outer = outer_.lock();
  return outer ? outer->root() : *this;
}

std::optional<std::string> VexoWriter::get_datetime_format_str(const VexoColumn& column) const {
  const auto& formats = root().datetime_formats_;
  auto it = formats.find(column.id());
  if (it == formats.end()) return std::nullopt;
  return it->second;
}

void VexoWriter::set_datetime_format_str(const VexoColumn& column, std::string format) {
  root().datetime_formats_[column.id()] = std::move(format);
}

// Returns a copy, so formats set later do not show in it.
std::map<std::int64_t, std::string> VexoWriter::datetime_formats() const {
  return root().datetime_formats_;
}

const std::vector<std::string>& VexoWriter::na_values() const {
  return root().na_values_;
}

void VexoWriter::set_na_values(std::vector<std::string> values) {
  root().na_values_ = std::move(values);
}

}  // namespace vennelcore::vexo
