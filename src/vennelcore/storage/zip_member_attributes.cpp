/*
 * Recovers an entry's mode and time through libzip, starting from defaults that stay in place
 * wherever the archive records nothing usable.
 */
#include "vennelcore/storage/zip_member_attributes.h"

#include <sys/stat.h>

#include <string_view>

namespace vennelcore::storage {

ZipMemberAttributes zip_member_attributes(zip_t* archive, zip_uint64_t index) {
  const char* name = zip_get_name(archive, index, 0);
  const bool folder = name && std::string_view(name).ends_with('/');
  const std::uint32_t type = folder ? S_IFDIR : S_IFREG;
  ZipMemberAttributes out{.mode = type | (folder ? 0755u : 0644u), .mtime = std::nullopt};
  zip_uint8_t opsys = 0;
  zip_uint32_t external = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &opsys, &external) == 0 && opsys == ZIP_OPSYS_UNIX) {
    // No set-id bits and no other kind of entry come through.
    const std::uint32_t mode = external >> 16;
    // A recorded 0104755 under a plain name gives 0100755; a link's 0120777 differs in type, so
    // the default 0100644 stays.
    if ((mode & S_IFMT) == type) out.mode = type | (mode & 0777);
  }
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive, index, 0, &st) == 0 && (st.valid & ZIP_STAT_MTIME)) out.mtime = st.mtime;
  return out;
}

}  // namespace vennelcore::storage
