#pragma once
// Fixed texts of modelkit.

#include <string_view>

namespace vennelcore::utils::messages {

// Debug lines of the library steps of model loading (pyformat forms).
inline constexpr std::string_view kGotTf = "got_cpu_tf: %s got_gpu_tf: %s";
inline constexpr std::string_view kGotLgb = "got_cpu_lgb: %s got_gpu_lgb: %s";

// A stored None asked for its contribution support.
inline constexpr std::string_view kNoneHasNoPredContribs =
    "'NoneType' object has no attribute 'has_pred_contribs'";
// The worker answered something that is not a truth value ({} its text form).
inline constexpr std::string_view kNotATruthValue =
    "have_pred_contribs: the worker answered {}, not a truth value";

// Column types on the prediction path.
inline constexpr std::string_view kShouldBeStr =
    "Warning: column <<<{}>>> is of type {}, but should be str. Please check input data.";
inline constexpr std::string_view kShouldBeNumeric =
    "Warning: column <<<{}>>> is of type str, but should be {}. Please check input data.";
inline constexpr std::string_view kReplacedNonNumeric =
    "Warning: Replacing unexpected non-numeric elements in column <<<{}>>> with NaN. Please check input data.";
inline constexpr std::string_view kIntegerNa = "Cannot convert non-finite values (NA or inf) to integer";
inline constexpr std::string_view kUnknownType = "enforce_types: no column type named '{}' (column <<<{}>>>)";

// Date tokens, rules and parsing.
inline constexpr std::string_view kOptionWithoutDirective = "option record has no attribute 'directive'";
inline constexpr std::string_view kTupleIndexOutOfRange = "tuple index out of range";
inline constexpr std::string_view kNoRangeAtPosition = "list index out of range";
inline constexpr std::string_view kNoMatch = "time data %r does not match format %r";
inline constexpr std::string_view kOutOfBoundsStamp = "Out of bounds nanosecond timestamp: %s";
inline constexpr std::string_view kStrayPercent = "stray %% in format %r";
inline constexpr std::string_view kBadDirective = "'%s' is a bad directive in format %r";
inline constexpr std::string_view kNoDateFormat = "no date-time format fits these values";
inline constexpr std::string_view kMixedDateFormats = "values of more than one date-time format";
// The lenient date-time reader, the text appended.
inline constexpr std::string_view kUnknownStringFormat = "Unknown string format: ";
inline constexpr std::string_view kDayOutOfRange = "day is out of range for month: ";

}  // namespace vennelcore::utils::messages
