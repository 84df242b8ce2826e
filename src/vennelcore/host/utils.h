#pragma once
// Small general helpers: list flattening, made-up names, data-file types,
// file digests.

#include <filesystem>
#include <string>

#include "vennelcore/core/value.h"

namespace vennelcore::host {

// Nested lists (exactly lists; tuples, maps and texts stay whole) as one
// flat list. The argument itself is walked as an iterable: a tuple like a
// list, a map by its keys, a text by its characters; TypeError for a value
// that cannot be walked.
Value flatten_list(const Value& lis);

// Eight lower-case letters, consonant then vowel. Drawn from a generator of
// its own seeded by the wall-clock time (seconds since the epoch, with
// fraction), so the process-wide random sequences are not touched; two calls
// that read the same clock value give the same name.
std::string make_funny_name();
// The name for one clock reading.
std::string funny_name_at(double clock_seconds);

// Whether the lower-cased text after the last "." (past position 0) is one
// of the setting `supported_file_types`.
bool allowed_file(const std::string& file_name);

// MD5 of the file's bytes, 32 lower-case hexadecimal digits. OSError when
// the file cannot be read.
std::string md5(const std::filesystem::path& fname);

}  // namespace vennelcore::host
