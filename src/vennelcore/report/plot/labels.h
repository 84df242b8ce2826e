#pragma once
// The label texts of the figures: greedy word wrapping of long names, and
// the shortening of histogram tick labels by the column's data type.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "vennelcore/core/value.h"

namespace vennelcore::report {

// `wrap_text`: the words of `text` (split at Unicode whitespace) packed
// greedily into lines of at most `max_width` code points, joined by "\n". A
// word longer than the width stands alone. A text without a word is an error.
std::string wrap_text(const std::string& text, double max_width);

// The pieces of `text` between occurrences of `sep` (one piece when there is
// none; empty pieces kept).
std::vector<std::string> split_text(const std::string& text, std::string_view sep);

// `wrap_text` kept to `max_lines` lines of at most `max_width` code points:
// a line too long (a single long word) or the last line kept when more
// follow ends in "…" within the width.
std::string wrap_lines(const std::string& text, std::size_t max_width, std::size_t max_lines);

// `label_limit`: integers above `num_limit` in short scientific notation
// ("int" and every type containing "time"), reals with two decimals (and
// scientific above the limit), "str" and "bool" texts of `limit` characters
// or more cut to `limit` with "...". Other types come back unchanged; the
// input is never changed. `time_limit` is accepted and not read.
std::vector<Value> label_limit(const std::vector<Value>& labels_list, const std::string& elem_type,
                               double num_limit = 1000, std::int64_t limit = 10,
                               std::int64_t time_limit = 13);

// Number texts of the labels: "{0:.2E}" of the exact decimal value of `v`
// ("1.23E+3", "Infinity"), "{0:.2f}", and "{:.0%}".
std::string format_sci2(double v);
std::string format_fixed2(double v);
std::string format_percent0(double fraction);

}  // namespace vennelcore::report
