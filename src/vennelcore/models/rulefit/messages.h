/*
 * These constants hold the wording that the rule code, the fitted record and the model put into
 * exceptions and log lines. Many carry Python-style placeholders, which the callers fill through
 * `pyformat`, so a change to the number, order or kind of placeholders must be made together with
 * the call that supplies the values. Each is an `inline constexpr` pointer to a literal, so
 * several source files can include the header without clashing definitions.
 */
#pragma once
// Fixed texts of the RuleFit model family, one literal each.

namespace vennelcore::models::rulefit_messages {

// Conditions, rules, extraction, ensemble.
inline constexpr const char* kUnknownOperator =
    "unknown operator %r: a condition compares with '<=', '>', '==', '!=', '<' or '>='";
// The first number is the requested column and the second the matrix's column count: column 7 of a
// 5-column matrix gives "index 7 is out of bounds for axis 1 with size 5".
inline constexpr const char* kColumnOutOfRange = "index %d is out of bounds for axis 1 with size %d";
// Raised by the `Rule` constructor, which needs at least one condition to take the lowest support
// from.
inline constexpr const char* kRuleWithoutConditions = "min() arg is an empty sequence";
inline constexpr const char* kInvalidCodePath = "invalid code path";
inline constexpr const char* kCartNode = "index out of range: the tree's node arrays are too short";
inline constexpr const char* kNoSuchNode = "no node %d in the tree";
inline constexpr const char* kNameIndexOutOfRange = "list index out of range";
inline constexpr const char* kNoTreeTotal = "unsupported operand type(s) for /: 'float' and 'NoneType'";
inline constexpr const char* kJsonMember = "the booster's JSON model has no member %r";
inline constexpr const char* kTreeArrays =
    "the node arrays of a tree in the booster's JSON model differ in length";
inline constexpr const char* kSklearnTreeType = "currently not implemented - require 'lgbm' tree_type.";
inline constexpr const char* kLinearColumns =
    "X has %d columns, but the linear terms were fitted on %d";
inline constexpr const char* kCoefsTooShort = "index out of range: fewer coefficients than rules";

// The model.
inline constexpr const char* kNoVexo = "No VEXO for RuleFitModel yet.";
inline constexpr const char* kOnlyDuringFit = "only to be called during fit()";
// Zero and negative numbers other than -1 end here; -1 is accepted and means no limit, like None.
inline constexpr const char* kBadNRules = "n_rules must be None or a positive integer, got %r";
// NaN is refused with this text too, because the check asks whether the value is at least 0 and
// NaN fails that.
inline constexpr const char* kBadAlpha = "alpha must be None or a number of at least 0, got %r";
inline constexpr const char* kNoRules =
    "No rules found for rulefit model - every tree is a single root node with no splits. Please check your config.toml settings.";
inline constexpr const char* kNotRuleRecord = "%s holds a library model that is not a RuleFit record";
// This one is about the record bytes read by `RuleFitRecord::from_bytes`; `kStoredFormat` below is
// about the model object read by `RuleFitModel::load`. The two formats are numbered separately.
inline constexpr const char* kRecordFormat =
    "stored RuleFit record has format %d, which this build cannot read";
// Serves two failures: a wrong prefix gives it as a ValueError, a damaged or shortened body as an
// EOFError.
inline constexpr const char* kRecordMagic = "the bytes are not a stored RuleFit record";
inline constexpr const char* kStoredFormat =
    "stored RuleFitModel has format %d, which this build cannot read";
inline constexpr const char* kTextTargetNoLabels = "%s: a text target needs the model's labels";
inline constexpr const char* kUnseenLabel = "y contains previously unseen labels: %r";

// Progress of a fit.
inline constexpr const char* kStartTrees = "Started - fitting trees";
inline constexpr const char* kEndTrees = "Ended - fitting trees, total trees extracted: %s, time spent: %s ";
inline constexpr const char* kStartExtraction = "Started - rule extraction";
inline constexpr const char* kEndExtraction =
    "Ended - rule extraction. Total rules found: %s, time spent: %s ";
inline constexpr const char* kStartTransform = "Started - transform to rules";
inline constexpr const char* kEndTransform = "Ended - transform to rules. Stats: %s / %s Mb, time spent: %s";
inline constexpr const char* kStartScaling = "Started - scaling";
inline constexpr const char* kEndScaling = "Ended - scaling, time spent: %s";
inline constexpr const char* kStartCompile = "Started - Compile Training data";
inline constexpr const char* kEndCompile = "Ended - Compile Training data, time spent: %s";
inline constexpr const char* kStartLasso = "Started - fitting lasso";
inline constexpr const char* kEndLasso = "ended - fitting lasso, time spent: %s";
inline constexpr const char* kSecondIteration = "second iteration to limit number of rules";
inline constexpr const char* kRestricted = "Restricted RuleFit to %d rules.";
inline constexpr const char* kRulesCreated = "Rulefit created %d rules.";
inline constexpr const char* kRuleTableCount = "RuleFit rule table: %d rows";
// Takes the class name first, then the process id.
inline constexpr const char* kPredict = "RuleFit %s predict: pid=%d";

}  // namespace vennelcore::models::rulefit_messages
