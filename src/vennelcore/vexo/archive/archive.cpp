#include "vennelcore/vexo/archive/archive.h"

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/vexo/messages.h"

namespace vennelcore::vexo {

namespace {

// The reason `name` is refused, or an empty view when it is a sound entry
// name. With `trailing_slash`, one "/" at the end is allowed (a folder).
std::string_view refusal(std::string_view name, bool trailing_slash) {
  if (name.find('\0') != std::string_view::npos) return kEntryNameNul;
  // The runtime refuses a backslash (a separator elsewhere), so the writer
  // never stores one.
  if (name.find('\\') != std::string_view::npos) return kEntryNameBackslash;
  if (name.starts_with('/')) return kEntryNameAbsolute;
  if (trailing_slash && name.ends_with('/')) name.remove_suffix(1);
  std::size_t start = 0;
  while (true) {
    const std::size_t end = name.find('/', start);
    const std::string_view part = name.substr(start, end == std::string_view::npos ? end : end - start);
    if (part.empty()) return kEntryNameEmptyPart;
    if (part == "." || part == "..") return kEntryNameDots;
    if (end == std::string_view::npos) return {};
    start = end + 1;
  }
}

}  // namespace

PipelineArchive::PipelineArchive(const std::filesystem::path& target) : zip_(target) {}

void PipelineArchive::add_entry(const std::string& name, std::string_view data) {
  check_entry_name(name);
  if (names_.contains(name)) throw ValueError(pyformat(kEntryNameRepeated, name));
  zip_.add_bytes(name, data);
  names_.insert(name);
  order_.push_back(name);
}

void PipelineArchive::note_table_nulls(const std::string& name, std::vector<std::int64_t> rows) {
  if (!rows.empty()) nulls_.emplace_back(name, std::move(rows));
}

std::vector<std::pair<std::string, std::vector<std::int64_t>>> PipelineArchive::take_table_nulls() {
  return std::exchange(nulls_, {});
}

void check_entry_name(std::string_view name) {
  if (name.empty()) throw ValueError(std::string(kEntryNameEmpty));
  const std::string_view why = refusal(name, false);
  if (!why.empty()) throw ValueError(pyformat(why, std::string(name)));
}

void check_entry_part(std::string_view part, std::string_view what) {
  if (part.empty()) return;
  const std::string_view why = refusal(part, true);
  if (!why.empty())
    throw ValueError(
        pyformat(kEntryPartInvalid, std::string(what), std::string(part), pyformat(why, std::string(part))));
}

std::string join_entry_path(std::string_view dir, std::string_view name) {
  std::string out(dir);
  if (!out.empty() && !out.ends_with('/')) out += '/';
  out += name;
  return out;
}

}  // namespace vennelcore::vexo
