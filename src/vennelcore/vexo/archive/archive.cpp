/*
 * Collects named byte entries into one ZIP file and refuses names that could be ambiguous or leave
 * the archive's tree. add_entry checks a name, writes the bytes through zip_ and then records the
 * name. Null rows take a separate path: note_table_nulls queues them until take_table_nulls
 * empties the queue. In a seeded archive the uuids depend on the order of op_uuid calls, so that
 * order must stay the same for equal bytes.
 */
#include "vennelcore/vexo/archive/archive.h"

#include <array>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/logging/funnels.h"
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
  // Only one slash goes: "a//" becomes "a/", whose last part is empty and is refused below.
  if (trailing_slash && name.ends_with('/')) name.remove_suffix(1);
  std::size_t start = 0;
  while (true) {
    // Walks the parts between slashes. "a/../b" passes "a" and is refused at "..", while a name
    // such as "a..b" is accepted because only whole parts are compared.
    const std::size_t end = name.find('/', start);
    const std::string_view part = name.substr(start, end == std::string_view::npos ? end : end - start);
    if (part.empty()) return kEntryNameEmptyPart;
    if (part == "." || part == "..") return kEntryNameDots;
    if (end == std::string_view::npos) return {};
    start = end + 1;
  }
}

}  // namespace

PipelineArchive::PipelineArchive(const std::filesystem::path& target,
                                 std::optional<std::uint64_t> reproducible_seed)
    : zip_(target) {
  // Whether this optional holds a generator is also the flag for reproducible mode, which
  // add_entry reads for the entry time.
  if (reproducible_seed) uuid_sequence_.emplace(*reproducible_seed);
}

std::string PipelineArchive::op_uuid() {
  if (!uuid_sequence_) return logging::uuid4_text();
  // The engine's raw output, which the standard fixes (no distribution).
  std::array<unsigned char, 16> b{};
  for (std::size_t i = 0; i < b.size(); i += 8) {
    const std::uint64_t word = (*uuid_sequence_)();
    // Two 64-bit draws fill the 16 bytes, lowest byte first by shifting, so the result does not
    // depend on the machine's byte order.
    for (std::size_t k = 0; k < 8; ++k) b[i + k] = static_cast<unsigned char>(word >> (8 * k));
  }
  // Sets the version 4 digit and the variant bits of a UUID: 0xab becomes 0x4b here, and 0xff
  // becomes 0xbf in the next line.
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kHex[b[i] >> 4];
    out += kHex[b[i] & 0x0f];
  }
  return out;
}

void PipelineArchive::add_entry(const std::string& name, std::string_view data) {
  check_entry_name(name);
  if (names_.contains(name)) throw ValueError(pyformat(kEntryNameRepeated, name));
  storage::ZipMemberAttributes attributes;
  if (uuid_sequence_) attributes.mtime = 0;  // before 1980: the ZIP epoch
  zip_.add_bytes(name, data, attributes);
  // The name is recorded only once the write has returned, so an entry whose write throws is not
  // listed.
  names_.insert(name);
  order_.push_back(name);
}

void PipelineArchive::note_table_nulls(const std::string& name, std::vector<std::int64_t> rows) {
  if (!rows.empty()) nulls_.emplace_back(name, std::move(rows));
}

std::vector<std::pair<std::string, std::vector<std::int64_t>>> PipelineArchive::take_table_nulls() {
  // The exchange leaves an empty list behind, so each noted table is handed out once.
  return std::exchange(nulls_, {});
}

void check_entry_name(std::string_view name) {
  // Without this test an empty name would be reported as having an empty part.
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
