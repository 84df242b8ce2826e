#pragma once
// Delimited-text reader: files (plain, or gzip / bzip2 / xz / zip, told by
// their first bytes) and text in memory into Frames.
//
// What it does, in order:
//  - separator: `sep` when given, else sniffed among ',' '\t' ';' '|' and
//    ' ' as the one giving the same field count (more than one) on most of
//    the first lines, quotes respected; a blank separator joins runs of
//    blanks and ignores blanks at the line ends;
//  - quoting: RFC 4180 (a field in double quotes may hold separators, line
//    breaks and "" for one quote); lines end in LF, CRLF or CR. Quotes
//    inside a quoted field that were not doubled (`"he said "hi"",x`) stay
//    text when the field ends, on its line, at a quote followed by the
//    separator or the line end;
//  - where the table starts: `skip_lines` lines are skipped when given;
//    otherwise, when the first line is narrower than the widest of the
//    first 100 lines and would fail the read (it is the header, or short
//    lines are not filled), lines above the first widest line are a
//    preamble (a title, "key=value" lines), skipped with a warning naming
//    them, provided the widest lines are most of those 100 and that line is
//    a header or the lines above hold no number;
//  - header: `header` when given, else the first line is a header when each
//    of its non-empty fields is text that does not read as a number (and not
//    as true/false above a bool column). Empty names become "C<n>" (column
//    number from 1), repeated names get ".1", ".2", ...; without a header
//    all columns get "C1", "C2", ...; a header with one name fewer than the
//    rows below it (as tables with row names are written) names all columns
//    but the first, which is "C1" (with a warning);
//  - a trailing separator: a line with one field more than the header whose
//    last field is empty loses that field;
//  - types, per column, bumped as values demand: bool8 (True/False,
//    true/false, TRUE/FALSE) → int32 / int64 (by range; a column of only 0
//    and 1 is int) → float64 (also integers beyond int64) → str32 / str64;
//    a column with only missing values is bool8;
//  - missing values: an empty unquoted field, and any field whose whole
//    text (quoted or not, blanks around unquoted text removed) is one of
//    `na_strings`; a quoted empty field "" is the empty string unless ""
//    is among `na_strings`;
//  - blank lines are skipped, except in a one-column input where a blank
//    line is a missing value (as the writer writes one);
//  - large inputs are parsed in parallel on `nthreads` threads.
// Errors (IOError, naming the file and line): unbalanced quotes, invalid
// UTF-8, an empty input, a line with more fields than the header, a line with
// fewer fields unless `fill`. A header-only input gives a 0-row frame. The
// lenient fall-back reads a quoted field that is never closed as running to
// the end of the input, with a warning naming the line where it opens.
// Lines filled with NA (`fill`) and, in the lenient fall-back, lines whose
// bytes that are not UTF-8 are read as U+FFFD, are warned of (warnings.h):
// how many, and the first one's line.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framekit/frame/frame.h"
#include "framekit/input/compressed_input.h"

namespace framekit {

struct CsvOptions {
    // Separator; nullopt sniffs it.
    std::optional<char> sep;
    // First line is the header (true), data (false), or detected (nullopt).
    std::optional<bool> header;
    // Whole-field texts that stand for a missing value.
    std::vector<std::string> na_strings{"NA"};
    // Lines with fewer fields than the header get NA in the missing columns
    // (true) or are an error naming the line (false); unset, only a lenient
    // read fills them.
    std::optional<bool> fill;
    // Columns to keep, by name, in this order; empty keeps all. A name the
    // input lacks is a KeyError.
    std::vector<std::string> columns;
    // Lines above the table: n skips the first n lines; negative finds
    // where the table starts (lines above it are skipped with a warning,
    // see the reading rules above); 0 reads from the first line.
    int64_t skip_lines = -1;
    // Read at most this many data rows; negative reads all.
    int64_t max_nrows = -1;
    // Every column as text, short lines filled (unless `fill` is false),
    // invalid UTF-8 replaced by U+FFFD: the fall-back for inputs the typed
    // reading refuses.
    bool lenient = false;
    // Lenient reads: a quoted field that is never closed runs to the end of
    // the input, with a warning naming its line (true), or is refused as
    // the typed reading refuses it (false).
    bool unclosed_quote_to_end = true;
    // Threads for large inputs: 0 uses framekit's thread setting, n uses at
    // most n of its threads, 1 reads on the calling thread.
    int nthreads = 0;
    // Bytes per piece of a parallel read (0: 4 MiB); smaller inputs are read
    // on the calling thread.
    size_t chunk_bytes = 0;
    // Messages about the read (separator, header, sizes, timings) go to
    // `logger` when `verbose` is set, or to the core logger (warnings.h)
    // when no logger is given. The reader's warnings (lines filled, bytes
    // replaced, lines skipped) go to `logger` too, verbose or not, before
    // framekit's warning handler (warnings.h).
    bool verbose = false;
    std::function<void(const std::string&)> logger;
    // Called with the fraction read (0 to 1) as reading proceeds.
    std::function<void(double)> progress_fn;
    // Keep data out of error messages (only file names and line numbers).
    bool anonymize = false;
    // The line that messages name for a line of the text (a run of rows of
    // a longer input, read with its header line in front); unset, the
    // text's own line.
    std::function<size_t(size_t)> line_number;
    // The header's layout as a read of the input's first rows found it (a
    // later run of rows of a longer input), or as the caller knows it:
    // whether it names every column but the first (false: rows of one field
    // more are too long). Unset, the reader judges it from the rows below
    // it, with a warning when it does name every column but the first.
    std::optional<bool> header_names_all_but_first;
};

// Reads a file (or a pipe; see compressed_input.h). For a zip holding
// several files, the first one, with a warning (warnings.h) naming the
// archive and that member; the other members are not decoded.
Frame read_csv(const std::string& path, const CsvOptions& options = {});
// Reads text in memory; messages name the input "<text>".
Frame read_csv_text(std::string_view text, const CsvOptions& options = {});
// As read_csv and read_csv_text, with the columns named in `text_columns`
// read as the text they hold whatever it looks like ("007" stays "007",
// not the number 7); the other columns typed as those readers type them.
// A name the input lacks is not read.
Frame read_csv_with_text(const std::string& path, const CsvOptions& options,
                         const std::vector<std::string>& text_columns);
// The same, with the text columns picked from the names the typed reading
// found (e.g. by position), so no separate reading of the header is needed.
using TextColumnPick = std::function<std::vector<std::string>(const std::vector<std::string>& names)>;
Frame read_csv_with_text(const std::string& path, const CsvOptions& options, const TextColumnPick& pick);
Frame read_csv_text_with_text(std::string_view text, const CsvOptions& options,
                              const std::vector<std::string>& text_columns);
// Reads one data source of an input opened by the caller (Input::source),
// so that an input is opened and decoded once for several readings.
Frame read_csv_source(const InputSource& source, const CsvOptions& options = {});
// Reads every data source of a file, in order: one for a plain or
// single-stream file, one per member of a zip archive (name
// "archive.zip/member").
std::vector<std::pair<std::string, Frame>> read_csv_sources(const std::string& path,
                                                            const CsvOptions& options = {});

// Process-wide: keep data out of every reader's messages, whatever the
// options of the call say (the engine turns this on at start-up).
void set_csv_anonymize(bool on);
bool csv_anonymize();

}  // namespace framekit
