#pragma once
// The attributes an entry of a stored ZIP archive carries, for writing it
// anew (ZipWriter::add_bytes) without losing its mode or its time: a
// rewritten archive unpacks with the modes the original one had.
#include <zip.h>

#include "vennelcore/storage/zip_writer.h"

namespace vennelcore::storage {

// The Unix mode entry `index` records (permission bits only, under the type
// its name gives: a folder when it ends with "/", else a file), and its
// modification time. An entry without a Unix mode of that type (an archive
// made elsewhere, a link) gets 0755 for a folder and 0644 for a file.
ZipMemberAttributes zip_member_attributes(zip_t* archive, zip_uint64_t index);

}  // namespace vennelcore::storage
