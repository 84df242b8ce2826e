#pragma once
// The checksum file of an interpretation's scoring package archive:
// "scorer.zip.sha256" beside "scorer.zip", so that whoever unpacks the
// archive later can tell it is the one the interpretation built.
//
// Its text is one line in the form `sha256sum` writes and `sha256sum -c`
// checks, run in the archive's folder:
//
//   <64 lower-case hex digits of the SHA-256 of the archive's bytes>, two
//   blanks, the archive's file name ("scorer.zip"), a line feed.
//
// e.g. "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08  scorer.zip\n".
// The file is written under a temporary name in the same folder and renamed
// into place, so a reader sees the old file or the new one, never half of one.

#include <filesystem>
#include <string>

namespace vennelcore::interpretation {

// The lower-case hex SHA-256 of the file's bytes; OSError naming the path
// when it cannot be read.
std::string file_sha256_hex(const std::filesystem::path& file);

// The checksum file's name for an archive: its path with ".sha256" added.
std::filesystem::path checksum_path_of(const std::filesystem::path& archive);

// Writes the checksum file of `archive` beside it and returns its path.
std::filesystem::path write_archive_checksum(const std::filesystem::path& archive);

// Whether `archive` matches its checksum file. ValueError naming the file
// when the checksum file is missing, is not one line of the form above, or
// names another file.
bool archive_matches_checksum(const std::filesystem::path& archive);

}  // namespace vennelcore::interpretation
