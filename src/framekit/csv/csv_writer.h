#pragma once
// Writing a Frame as delimited text, in the form the CSV reader reads back
// into the same names, types and values:
//  - a header line of the names (unless `header` is off);
//  - NA as `na_rep` (empty by default); the empty string as "" so that it
//    stays apart from NA;
//  - bools as True / False; integers in decimal; floats in the shortest form
//    that reads back to the same value, with ".0" added to whole numbers so
//    that the column stays real ("inf", "-inf" for infinities), or in the
//    printf form `float_format` (e.g. "%.6g");
//  - time64 as ISO 8601, "2024-01-31T12:00:00" with ".mmm" when there are
//    milliseconds;
//  - a field is quoted when it holds the separator, a quote, a line break or
//    blanks at either end, or is empty text; quotes inside are doubled.
// Rows are formatted in parallel, in memory kept per thread, and written in
// order in pieces of many rows. Writing to a path goes through a temporary
// file in the same directory that is renamed into place, so a reader never
// sees a partial file.
#include <iosfwd>
#include <string>

#include "framekit/file/frame_file.h"
#include "framekit/frame/frame.h"

namespace framekit {

struct CsvWriteOptions {
    char sep = ',';
    bool header = true;
    // Empty: shortest round-trip form. Otherwise one printf conversion for
    // doubles: "%.6g", "%.3f", "%e", "%10.4f" ..., width and precision of at
    // most two digits (std::invalid_argument for anything else).
    std::string float_format;
    std::string na_rep;
    // Quote every string field, needed or not.
    bool quote_all = false;
    std::string line_terminator = "\n";
    // 0 uses framekit's thread setting, n at most n of its threads (and,
    // above one, a thread that hands the text on while the next rows are
    // formatted); 1 formats and writes on the calling thread.
    int nthreads = 0;
    // The engine's save strategy (frame_file.h); both give the same file.
    SaveStrategy strategy = SaveStrategy::auto_;
};

// Throws IOError naming the path when it cannot be written; nothing is left
// at the path then (an existing file stays as it was).
void write_csv(const Frame& frame, const std::string& path, const CsvWriteOptions& options = {});
void write_csv(const Frame& frame, std::ostream& out, const CsvWriteOptions& options = {});
std::string to_csv_string(const Frame& frame, const CsvWriteOptions& options = {});

}  // namespace framekit
