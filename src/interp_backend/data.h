#pragma once
// Data files as the stand-in reads them: the parse-setup guess, the parse
// into a typed frame, column summaries and the numeric matrix the surrogate
// models train on (categorical columns as codes of their most frequent
// levels, text columns left out).

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "framekit/frame/frame.h"
#include "framekit/matrix/ndarray.h"
#include "interp_backend/loco/features.h"
#include "interp_backend/store.h"

namespace interp_backend {

struct ParseGuess {
  std::vector<std::string> names;
  std::vector<std::string> types;
};

ParseGuess guess_setup(const std::string& path);
// The same guess over every row of a frame already read.
ParseGuess guess_types(const framekit::Frame& f);
// `f` with each column of the type asked for; `what` names the source.
FrameObj typed_frame(const framekit::Frame& f, const std::vector<std::string>& names,
                     const std::vector<std::string>& types, const std::string& what);
// A table uploaded as CSV text (header first), typed by the guess; from
// memory, or from the file it was written to as it arrived.
// An uploaded table, its types guessed; the columns named in `text_columns`
// are read as the text they hold, however it looks (the uploader's text
// columns: "007" is not the number 7).
FrameObj parse_text(std::string_view csv, const std::vector<std::string>& text_columns = {});
FrameObj parse_upload(const std::string& path, const std::vector<std::string>& text_columns = {});
// Reads `path` and gives each column the type asked for ("Enum" and "String"
// as the text the file holds, anything else as float64).
FrameObj parse_file(const std::string& path, const std::vector<std::string>& names,
                    const std::vector<std::string>& types);

// The summary's type word: "enum", "string", "int" or "real".
std::string summary_type(const FrameObj& f, std::size_t col);
// The mean of a numeric column (NaN for the others).
double column_mean(const FrameObj& f, std::size_t col);

// The most frequent levels of a text column, at most `limit`, in sorted order.
std::vector<std::string> top_levels(const framekit::Column& c, std::size_t limit);

}  // namespace interp_backend
