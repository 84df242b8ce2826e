#pragma once
// Replacing an entry of a stored ZIP archive: the report adds its file to
// the experiment's summary archive, and a rebuilt report must take the
// place of the earlier one rather than sit beside it.
#include <filesystem>
#include <string>
#include <vector>

namespace vennelcore::storage {

// The entry names of the archive at `archive`, in their order; empty when
// no file is there. OSError for a file that is no readable ZIP archive.
std::vector<std::string> zip_entry_names(const std::filesystem::path& archive);

// Writes the archive anew with every entry but those named `name`, in their
// order, followed by `source` under `name`, and renames it into place
// (ZipWriter), so a reader sees the old archive or the new one, never half
// of either. The entries kept keep their modes and times. A missing archive
// is created with the one entry. OSError when
// the archive cannot be read or written; the archive is then unchanged.
void zip_replace_entry(const std::filesystem::path& archive, const std::filesystem::path& source,
                       const std::string& name);

}  // namespace vennelcore::storage
