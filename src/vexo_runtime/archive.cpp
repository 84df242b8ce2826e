#include "vexo_runtime/archive.h"

#include <zip.h>

#include "vexo_runtime/errors.h"
#include "vexo_runtime/messages.h"

namespace vexo_runtime {

void Archive::Closer::operator()(zip* z) const {
  if (z) zip_discard(z);
}

Archive::Archive(Archive&&) noexcept = default;
Archive& Archive::operator=(Archive&&) noexcept = default;
Archive::~Archive() = default;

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
    if ((st.valid & ZIP_STAT_SIZE) && st.size > limits_.max_entry_bytes)
      fail(messages::kEntryTooLarge, label_, name, st.size, limits_.max_entry_bytes);
  }
}

bool Archive::has(const std::string& name) const {
  return zip_name_locate(zip_.get(), name.c_str(), 0) >= 0;
}

std::string Archive::read(const std::string& name) const {
  const zip_int64_t idx = zip_name_locate(zip_.get(), name.c_str(), 0);
  if (idx < 0) fail(messages::kMissingEntry, label_, name);
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(zip_.get(), static_cast<zip_uint64_t>(idx), 0, &st) != 0)
    fail(messages::kEntryUnreadable, label_, name, zip_strerror(zip_.get()));
  if (st.size > limits_.max_entry_bytes) fail(messages::kEntryTooLarge, label_, name, st.size, limits_.max_entry_bytes);
  zip_file_t* f = zip_fopen_index(zip_.get(), static_cast<zip_uint64_t>(idx), 0);
  if (!f) fail(messages::kEntryUnreadable, label_, name, zip_strerror(zip_.get()));
  std::string out(st.size, '\0');
  zip_uint64_t got = 0;
  while (got < st.size) {
    const zip_int64_t r = zip_fread(f, out.data() + got, st.size - got);
    if (r <= 0) break;
    got += static_cast<zip_uint64_t>(r);
  }
  // One byte more than the size recorded must not be there either.
  char extra = 0;
  const bool longer = got == st.size && zip_fread(f, &extra, 1) > 0;
  const std::string why = zip_file_strerror(f);
  zip_fclose(f);
  if (got != st.size || longer) fail(messages::kEntryUnreadable, label_, name, got != st.size ? why : "longer than recorded");
  return out;
}

}  // namespace vexo_runtime
