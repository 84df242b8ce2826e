#include "vexo_runtime/archive.h"

#include <zip.h>

#include <algorithm>

#include "vexo_runtime/errors.h"
#include "vexo_runtime/messages.h"

namespace vexo_runtime {

void Archive::Closer::operator()(zip* z) const {
  if (z) zip_discard(z);
}

Archive::Archive(Archive&&) noexcept = default;
Archive& Archive::operator=(Archive&&) noexcept = default;
Archive::~Archive() = default;

std::uint64_t ArchiveLimits::cap(EntryKind kind) const {
  switch (kind) {
    case EntryKind::pipeline: return pipeline_bytes;
    case EntryKind::table: return table_bytes;
    case EntryKind::model: return model_bytes;
  }
  return 0;
}

std::uint64_t ArchiveLimits::largest() const { return std::max({pipeline_bytes, table_bytes, model_bytes}); }

namespace {

const char* kind_text(EntryKind kind) {
  switch (kind) {
    case EntryKind::pipeline: return "a pipeline record";
    case EntryKind::table: return "a table";
    case EntryKind::model: return "a model";
  }
  return "";
}

}  // namespace

bool safe_entry_name(const std::string& name) {
  if (name.empty() || name.front() == '/') return false;
  if (name.find('\\') != std::string::npos) return false;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    const std::string_view seg(name.data() + start, end - start);
    // A trailing "/" (a directory entry) leaves one empty last segment.
    if (seg.empty() && end != name.size()) return false;
    if (seg == "." || seg == "..") return false;
    start = end + 1;
  }
  return true;
}

Archive Archive::open_file(const std::string& path, const ArchiveLimits& limits) {
  Archive a;
  a.label_ = path;
  a.limits_ = limits;
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
  if (!z) {
    zip_error_t ze;
    zip_error_init_with_code(&ze, err);
    const std::string why = zip_error_strerror(&ze);
    zip_error_fini(&ze);
    fail(messages::kNotAZip, path, why);
  }
  a.zip_.reset(z);
  a.check_entries();
  return a;
}

Archive Archive::open_bytes(std::string bytes, const std::string& label, const ArchiveLimits& limits) {
  Archive a;
  a.label_ = label;
  a.limits_ = limits;
  a.bytes_ = std::make_shared<std::string>(std::move(bytes));
  zip_error_t ze;
  zip_error_init(&ze);
  zip_source_t* src = zip_source_buffer_create(a.bytes_->data(), a.bytes_->size(), 0, &ze);
  zip_t* z = src ? zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &ze) : nullptr;
  if (!z) {
    const std::string why = zip_error_strerror(&ze);
    if (src) zip_source_free(src);
    zip_error_fini(&ze);
    fail(messages::kNotAZip, label, why);
  }
  zip_error_fini(&ze);
  a.zip_.reset(z);
  a.check_entries();
  return a;
}

void Archive::check_entries() {
  const zip_int64_t n = zip_get_num_entries(zip_.get(), 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(zip_.get(), static_cast<zip_uint64_t>(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME))
      fail(messages::kNotAZip, label_, zip_strerror(zip_.get()));
    const std::string name = st.name;
    if (!safe_entry_name(name)) fail(messages::kBadEntryName, label_, name);
    if ((st.valid & ZIP_STAT_SIZE) && st.size > limits_.largest())
      fail(messages::kEntryTooLarge, label_, name, st.size, limits_.largest(), "any entry");
  }
}

bool Archive::has(const std::string& name) const {
  return zip_name_locate(zip_.get(), name.c_str(), 0) >= 0;
}

std::string Archive::read(const std::string& name, EntryKind kind) const {
  const zip_int64_t idx = zip_name_locate(zip_.get(), name.c_str(), 0);
  if (idx < 0) fail(messages::kMissingEntry, label_, name);
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(zip_.get(), static_cast<zip_uint64_t>(idx), 0, &st) != 0)
    fail(messages::kEntryUnreadable, label_, name, zip_strerror(zip_.get()));
  const std::uint64_t cap = limits_.cap(kind);
  if (st.size > cap) fail(messages::kEntryTooLarge, label_, name, st.size, cap, kind_text(kind));
  zip_file_t* f = zip_fopen_index(zip_.get(), static_cast<zip_uint64_t>(idx), 0);
  if (!f) fail(messages::kEntryUnreadable, label_, name, zip_strerror(zip_.get()));
  // Memory grows with the bytes that arrive, not with the size the archive
  // claims (reserving touches no page).
  std::string out;
  out.reserve(st.size);
  char buf[1 << 16];
  zip_int64_t r = 0;
  while (out.size() < st.size) {
    r = zip_fread(f, buf, std::min<zip_uint64_t>(sizeof buf, st.size - out.size()));
    if (r <= 0) break;
    out.append(buf, static_cast<std::size_t>(r));
  }
  // One read past the recorded size must find the end: that read is where
  // the CRC is checked (-1 on a mismatch), and more data is a lie.
  char extra = 0;
  if (out.size() == st.size) r = zip_fread(f, &extra, 1);
  const std::string why = r < 0 ? zip_file_strerror(f) : r > 0 ? "longer than recorded" : "shorter than recorded";
  zip_fclose(f);
  if (out.size() != st.size || r != 0) fail(messages::kEntryUnreadable, label_, name, why);
  return out;
}

}  // namespace vexo_runtime
