/*
 * Message templates that the reader fills through fmt::runtime with named arguments, so a
 * placeholder that matches no argument still compiles and throws only when that message is built.
 * Some become thrown errors, others warnings, and the two hints are appended to an error text
 * already formatted. {lines} arrives as a finished phrase, either a count or a range.
 */
#pragma once
// Fixed texts of the CSV reader and writer. "{file}" and "{line}" stand for
// the input's name and the 1-based line number.
#include <string_view>

namespace framekit::csv::msg {

inline constexpr std::string_view kEmpty = "Empty input: {file} holds no data";
// Thrown when the second, all-text read differs from the typed one in row count or column names,
// as its columns could not then replace typed ones row for row.
inline constexpr std::string_view kTextReadMisaligned =
    "The text read of the columns {columns} of {file} does not line up with its typed read";
inline constexpr std::string_view kTooMany =
    "Too many fields on line {line} of {file}: expected {expected}, found {found}";
inline constexpr std::string_view kTooFew = "Too few fields on line {line} of {file}: expected {expected}, found {found}";
// Appended without formatting, and only when the caller left the fill option unset.
inline constexpr std::string_view kTooFewHint = " (read with fill to give the missing fields NA)";
inline constexpr std::string_view kUnbalancedQuote =
    "Unbalanced quote on line {line} of {file}: the quoted field that opens there is never closed";
inline constexpr std::string_view kQuoteRunsToEnd =
    "Unbalanced quote on line {line} of {file}: the quoted field that opens there is never closed, so {lines} are read as that one field";
// {lines} is a count here, such as "3 lines".
inline constexpr std::string_view kShortLinesFilled =
    "Filled {lines} of {file} with NA: fewer fields than the {expected} columns, the first on line {line}";
inline constexpr std::string_view kUtf8Replaced =
    "Read {lines} of {file} with U+FFFD for bytes that are not UTF-8, the first on line {line}";
inline constexpr std::string_view kPreambleSkipped =
    "Skipped {lines} of {file}, above the table that starts on line {start} ({columns} columns; set skip_lines to read from another line)";
inline constexpr std::string_view kUnnamedFirst =
    "The header on line {line} of {file} has one name fewer than the lines below it: its names are those of the columns from the second on, and the first column is read as {name}";
inline constexpr std::string_view kPreambleHint =
    " (rows of {fields} fields start on line {start}, with fewer fields on the lines above: if the table starts there, read with skip_lines = {skip})";
inline constexpr std::string_view kUtf16 = "{file} is UTF-16 text; the reader takes UTF-8 only";
inline constexpr std::string_view kBadUtf8 = "Invalid UTF-8 on line {line} of {file}";
inline constexpr std::string_view kNoColumn = "Column `{name}` does not exist in {file}";
inline constexpr std::string_view kBadFloatFormat =
    "Invalid float format \"{format}\": expected one printf conversion such as \"%.6g\", \"%.3f\" or \"%e\"";
// {sep} comes from sep_name in display form, so no quotes are added here.
inline constexpr std::string_view kBadSeparator =
    "Invalid separator {sep}: it cannot be a quote or a line break";
inline constexpr std::string_view kWriteFailed = "Cannot write {file}: {reason}";

}  // namespace framekit::csv::msg
