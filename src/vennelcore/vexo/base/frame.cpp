/*
 * Implements pipeline columns as shared handles and frames as ordered lists of those handles.
 * Selecting, appending and binding copy handles, so the resulting frames share id, name and type
 * with their source; only duplicate makes new columns. A rename through one frame therefore shows
 * in every frame holding the same handle.
 */
#include "vennelcore/vexo/base/frame.h"

#include <algorithm>
#include <atomic>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"

namespace vennelcore::vexo {

namespace {

// Column ids only need to be distinct within a process; the saved pipeline
// stores whatever ids its columns have.
std::int64_t next_column_id() {
  static std::atomic<std::int64_t> next{1};
  // Relaxed order is enough: the atomic add alone makes ids distinct across threads, and no other
  // data is published through the counter.
  return next.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

VexoColumn::VexoColumn(std::string name, VexoType type)
    : state_(std::make_shared<State>(State{.id = next_column_id(), .name = std::move(name), .type = type})) {}

VexoColumn VexoColumn::shallowcopy() const {
  // Copying the State keeps the id but separates the name, so the two handles still compare equal
  // after one is renamed.
  return VexoColumn(std::make_shared<State>(*state_));
}

const VexoColumn& VexoFrame::get_column(std::size_t i) const {
  if (i >= columns_.size()) throw IndexError("list index out of range");
  return columns_[i];
}

std::vector<std::string> VexoFrame::names() const {
  std::vector<std::string> out;
  out.reserve(columns_.size());
  for (const auto& c : columns_) out.push_back(c.name());
  return out;
}

void VexoFrame::set_names(const std::vector<std::string>& names) {
  // Tested before any rename, so a mismatch leaves all names as they were.
  if (names.size() != columns_.size())
    throw ValueError(pyformat("Length mismatch: Expected axis has %d elements, new values have %d elements",
                              static_cast<std::int64_t>(columns_.size()), static_cast<std::int64_t>(names.size())));
  for (std::size_t i = 0; i < names.size(); ++i) columns_[i].set_name(names[i]);
}

std::vector<std::int64_t> VexoFrame::ids() const {
  std::vector<std::int64_t> out;
  out.reserve(columns_.size());
  for (const auto& c : columns_) out.push_back(c.id());
  return out;
}

VexoFrame VexoFrame::select(const std::vector<std::string>& names) const {
  VexoFrame out;
  for (const auto& n : names) {
    // Each search starts from the front: asking for "a" twice in a frame named a, b, a yields the
    // first column twice and never the third.
    auto it = std::find_if(columns_.begin(), columns_.end(), [&](const VexoColumn& c) { return c.name() == n; });
    if (it == columns_.end()) throw KeyError(n);
    out.columns_.push_back(*it);
  }
  return out;
}

VexoFrame VexoFrame::select_positions(const std::vector<std::size_t>& positions) const {
  VexoFrame out;
  for (auto p : positions) out.columns_.push_back(get_column(p));
  return out;
}

void VexoFrame::set_column(std::string_view name, VexoColumn column) {
  auto it = std::find_if(columns_.begin(), columns_.end(), [&](const VexoColumn& c) { return c.name() == name; });
  if (it == columns_.end()) throw KeyError(std::string(name));
  *it = std::move(column);
}

VexoFrame& VexoFrame::drop(const std::vector<std::string>& names) {
  // Only this frame's list shrinks; other frames holding the dropped columns keep them.
  std::erase_if(columns_, [&](const VexoColumn& c) {
    return std::find(names.begin(), names.end(), c.name()) != names.end();
  });
  return *this;
}

VexoFrame& VexoFrame::operator+=(VexoColumn column) {
  columns_.push_back(std::move(column));
  return *this;
}

// Binding a frame to itself works through the copy, turning a, b into a, b, a, b; inserting a
// vector's own range into itself is undefined.
void VexoFrame::cbind(const VexoFrame& other) {
  auto copy = other.columns_;  // other may be this frame
  columns_.insert(columns_.end(), copy.begin(), copy.end());
}

VexoFrame VexoFrame::duplicate() const {
  VexoFrame out;
  for (const auto& c : columns_) out.columns_.push_back(c.duplicate());
  return out;
}

std::string VexoFrame::repr() const {
  Value::List names;
  for (const auto& c : columns_) names.emplace_back(c.name());
  return "VexoFrame(" + py_repr(Value(std::move(names))) + ")";
}

}  // namespace vennelcore::vexo
