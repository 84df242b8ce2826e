#pragma once
// Fixed texts of the text analyzer. The first two are the machine-learning
// toolkit's own, which callers match on.
#include <string_view>

namespace framekit::text::msg {

inline constexpr std::string_view kTooManyGroups =
    "More than 1 capturing group in token pattern. Only a single group should be captured.";
inline constexpr std::string_view kNgramRange =
    "Invalid value for ngram_range=({}, {}) lower boundary larger than the upper boundary.";
inline constexpr std::string_view kNgramBelowOne = "Invalid value for ngram_range=({}, {}): n-grams start at length 1.";
inline constexpr std::string_view kBadPattern = "The token pattern '{}' does not compile at offset {}: {}";
inline constexpr std::string_view kTooManyNgrams =
    "too many distinct n-grams to number (more than 4294967294)";
inline constexpr std::string_view kMatchFailed = "The token pattern '{}' failed on a text: {}";

}  // namespace framekit::text::msg
