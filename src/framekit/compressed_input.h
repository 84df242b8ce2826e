#pragma once
// Bytes of an input file, ready for a text reader: a plain file is mapped
// into memory, a compressed one (gzip, bzip2, xz, or a zip archive) is
// decoded into memory. The kind is told by the first bytes of the file, not
// by its name, so a misnamed file still reads.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace framekit {

enum class Compression { none, gzip, bzip2, xz, zip };

// The compression that the leading bytes announce; none for anything else.
Compression detect_compression(std::string_view head);
std::string_view compression_name(Compression c);

// One data source: the bytes and the object that keeps them alive (a mapped
// file or a decoded block).
struct InputSource {
    // The path for a plain or single-stream file; "archive.zip/member.csv"
    // for a member of a zip archive.
    std::string name;
    std::string_view bytes;
    std::shared_ptr<const void> owner;
};

// Opens `path`. A plain file gives one source, mapped (an empty file gives
// one empty source). A gzip (also several concatenated members), bzip2 or xz
// file gives one decoded source. A zip archive gives one source per file
// member in archive order, skipping directories and the "__MACOSX/" resource
// entries that macOS adds. Throws IOError naming the path when the file
// cannot be opened, is a directory, is damaged, or is a zip without files.
std::vector<InputSource> open_input(const std::string& path);

// Decodes bytes already in memory, with the same rules; `name` is used in
// messages and member names.
std::vector<InputSource> decode_input(std::string name, std::string_view bytes, std::shared_ptr<const void> owner);

}  // namespace framekit
