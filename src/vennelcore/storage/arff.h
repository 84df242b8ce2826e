#pragma once
// ARFF files (a header declaring a relation and its attributes, then a data
// section), read by the engine's own reader and written out as CSV for the
// data-file import.
//
// Accepted: attributes of kind numeric, real, integer (float64 columns),
// string and date (text columns), nominal {a, b, ...} (text columns whose
// values must be among those declared); "?" is a missing value; values may
// be quoted with ' or "; "%" starts a comment line. Sparse rows and
// relational attributes are refused with a ValueError naming the line.

#include <optional>
#include <string>

#include "framekit/frame.h"

namespace vennelcore::storage {

framekit::Frame read_arff(const std::string& path);

// Writes the data of the ARFF file `origin` as CSV to `dest` (default:
// `origin` with ".csv" appended) and returns the path written. Fields are
// quoted as CSV needs, so a nominal value holding a quote is kept. A text
// column holding a value that is not valid UTF-8 is written undecoded: each
// value in its byte-string form b'...'.
std::string arff_to_csv(const std::string& origin, const std::optional<std::string>& dest = std::nullopt);

}  // namespace vennelcore::storage
