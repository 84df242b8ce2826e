/*
 * Rebuilds an archive by copying its other entries, one at a time through memory, into a ZipWriter
 * and adding the new source last. The old archive is read with libzip while the new one grows in a
 * temporary, so the path keeps its old content until the writer's close renames over it.
 */
#include "vennelcore/storage/zip_replace.h"

#include <zip.h>

#include <memory>

#include "vennelcore/core/errors.h"
#include "vennelcore/storage/zip_member_attributes.h"
#include "vennelcore/storage/zip_writer.h"

namespace vennelcore::storage {

namespace fs = std::filesystem;

namespace {

struct ArchiveCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct FileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

Archive open_archive(const fs::path& archive) {
  int err = 0;
  zip_t* z = zip_open(archive.c_str(), ZIP_RDONLY, &err);
  if (!z) {
    zip_error_t e;
    zip_error_init_with_code(&e, err);
    // Copied into a string first, because zip_error_fini may free the text that the returned
    // pointer refers to.
    const std::string why = zip_error_strerror(&e);
    zip_error_fini(&e);
    throw OSError("cannot read the archive " + archive.string() + ": " + why);
  }
  return Archive(z);
}

std::string read_entry(zip_t* z, zip_uint64_t i, const fs::path& archive) {
  zip_stat_t st;
  if (zip_stat_index(z, i, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
    throw OSError("cannot read an entry of " + archive.string());
  std::unique_ptr<zip_file_t, FileCloser> f(zip_fopen_index(z, i, 0));
  if (!f) throw OSError("cannot read an entry of " + archive.string());
  std::string data(static_cast<std::size_t>(st.size), '\0');
  std::size_t got = 0;
  while (got < data.size()) {
    const zip_int64_t n = zip_fread(f.get(), data.data() + got, data.size() - got);
    // A read may deliver fewer bytes than asked, hence the loop; 0 before `st.size` bytes have
    // arrived is a failure too. An empty entry skips the loop.
    if (n <= 0) throw OSError("cannot read an entry of " + archive.string());
    got += static_cast<std::size_t>(n);
  }
  return data;
}

}  // namespace

std::vector<std::string> zip_entry_names(const fs::path& archive) {
  std::error_code ec;
  if (!fs::exists(archive, ec)) return {};
  Archive z = open_archive(archive);
  std::vector<std::string> out;
  const zip_int64_t n = zip_get_num_entries(z.get(), 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    const char* name = zip_get_name(z.get(), static_cast<zip_uint64_t>(i), 0);
    // An unnamed entry becomes "", so that positions in the list still match the entry indexes.
    out.emplace_back(name ? name : "");
  }
  return out;
}

void zip_replace_entry(const fs::path& archive, const fs::path& source, const std::string& name) {
  std::error_code ec;
  Archive old;
  if (fs::exists(archive, ec)) old = open_archive(archive);
  ZipWriter out(archive);
  // A copy that fails part-way is dropped: put in place, it would lose the
  // entries not yet copied and the one being replaced.
  try {
    if (old) {
      const zip_int64_t n = zip_get_num_entries(old.get(), 0);
      for (zip_int64_t i = 0; i < n; ++i) {
        const auto idx = static_cast<zip_uint64_t>(i);
        const char* entry = zip_get_name(old.get(), idx, 0);
        // Every entry of this name is skipped, so an archive that holds it twice ends up with one.
        if (!entry || name == entry) continue;
        const std::string e(entry);
        const ZipMemberAttributes attributes = zip_member_attributes(old.get(), idx);
        // Other entries arrive decompressed and are written stored, so a deflated entry comes out
        // uncompressed.
        out.add_bytes(e, e.ends_with('/') ? std::string() : read_entry(old.get(), idx, archive), attributes);
      }
    }
    out.add_path(source, name);
  } catch (...) {
    // Needed before the rethrow: unwinding runs ~ZipWriter, which would otherwise close the
    // archive and rename the partial copy into place.
    out.abandon();
    throw;
  }
  old.reset();
  out.close();
}

}  // namespace vennelcore::storage
