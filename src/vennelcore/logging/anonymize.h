#pragma once
// Masking of user data in log text. Callers mark each datum of a message as
// "<<<datum>>>"; the masked form keeps the datum's shape (length, separators,
// where digits and letters stand) but not its content.

#include <filesystem>
#include <string>
#include <string_view>

namespace vennelcore::logging {

// Every character (code point) replaced by one: "1"-"9" -> "5", "a"-"z" ->
// "x", "A"-"Z" -> "X", other codes 0-126 unchanged, everything else -> "U".
// A byte that is not valid UTF-8 counts as one character and becomes "U".
std::string anonymize_string(std::string_view src);

// Masks each "<<<span>>>" as "<anonymized>masked</>" (an empty span vanishes,
// a one- or two-character span starting with "%" keeps its markers), then
// each "[span] not in index" the same way with the suffix
// " <= KeyError (not in index)". A marked span may run over line feeds, so a
// multi-line datum is masked too; a key list never spans lines.
std::string anonymize_message(std::string_view src);

// The same spans with their "<<<" and ">>>" dropped and their text kept: a
// message as the user who gave the data reads it on the console.
std::string unmark_message(std::string_view src);

// The lines numbered 0 to `nlines` of a text file, joined (line ends read as
// "\n"), decoded as UTF-8, else Windows-1252, else code page 500, returned as
// UTF-8. Fails with RuntimeError "Cannot get the first lines of '%s'" when no
// encoding decodes them, with the open's OSError when the file cannot be read.
// Only a prefix of the file is read and judged (the lines asked for, at
// most 1 MiB), so a huge file costs no more than a small one.
std::string get_file_head(const std::filesystem::path& filename, int nlines = 10);

// The same lines of bytes already in memory (of their first 1 MiB), for an
// input that cannot be read again, such as a pipe.
std::string text_head(std::string_view raw, int nlines = 10);

}  // namespace vennelcore::logging
