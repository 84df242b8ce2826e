#pragma once
// ARFF files (a header declaring a relation and its attributes, then a data
// section), read by the engine's own reader. The data-file import takes the
// frame as read, so each column keeps the kind its attribute declares;
// arff_to_csv writes the data out as CSV.
//
// Accepted: attributes of kind numeric, real, integer (float64 columns),
// string and date (text columns), nominal {a, b, ...} (text columns whose
// values must be among those declared); "?" is a missing value; values may
// be quoted with ' or "; "%" starts a comment line. Sparse rows and
// relational attributes are refused with a ValueError naming the line.

#include <optional>
#include <string>
#include <string_view>

#include "framekit/frame/frame.h"

namespace vennelcore::storage {

framekit::Frame read_arff(const std::string& path);
// The same for the file's bytes already in memory; `path` names it in
// messages.
framekit::Frame read_arff_text(const std::string& path, std::string_view text);

// Writes the data of the ARFF file `origin` as CSV to `dest` (default:
// `origin` with ".csv" appended) and returns the path written. Quotes inside
// fields are neither doubled nor escaped, so a name or text value holding a
// double quote fails with an "Error" ("need to escape, but no escapechar
// set") and nothing is written. A text
// column holding a value that is not valid UTF-8 is written undecoded: each
// value in its byte-string form b'...'.
std::string arff_to_csv(const std::string& origin, const std::optional<std::string>& dest = std::nullopt);

}  // namespace vennelcore::storage
