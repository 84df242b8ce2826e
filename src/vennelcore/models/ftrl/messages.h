/*
 * Holds the log and error texts that the FTRL sources fill in through pyformat, so the
 * placeholders of each text must match the number and order of the values its callers pass.
 */
#pragma once
// Fixed texts of the FTRL model family, one literal each.

namespace vennelcore::models::ftrl_messages {

inline constexpr const char* kNoVexo = "FTRL doesn't support VEXO for now.";
inline constexpr const char* kPickling = "Pickling ftrl for debug for booster=%s.";
inline constexpr const char* kOutputPickle = "Output pickle debug for FTRL at: %s.";
inline constexpr const char* kFtrlParams = "FTRL model: %s and params: %s and ftrlargs: %s";
inline constexpr const char* kFtrlException = "FTRL Exception";
inline constexpr const char* kPredict = "FTRL %s predict: pid=%d";

// Bad settings, named with their value and what is accepted.
inline constexpr const char* kNotANumber = "params_ftrl: %s=%r is not accepted: a number or None is";
inline constexpr const char* kNotAnInteger = "params_ftrl: %s=%r is not accepted: a whole number or None is";
// Callers pass text that py_repr has already made, hence %s: with %r it would be quoted a second
// time.
inline constexpr const char* kBadInteractions =
    "params_ftrl: interactions=%s is not accepted: None, a truth value or a list of lists of column names is";
// Filled with the requested bins, the limit and the number of one-vs-rest models, which is 1 for
// regression and binary.
inline constexpr const char* kNbinsAboveMemory =
    "params_ftrl: nbins=%d is not accepted: at most %d bins fit in memory for %d classes";
inline constexpr const char* kMissingTarget = "y cannot contain missing values";
// The first number counts the gains, the second the feature names.
inline constexpr const char* kImportanceLength = "Length of values (%d) does not match length of index (%d)";
inline constexpr const char* kTextBinaryTarget =
    "a binary FTRL model with a text target needs its two labels, got %r";

}  // namespace vennelcore::models::ftrl_messages
