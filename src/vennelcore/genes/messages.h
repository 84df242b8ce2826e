/*
 * Holds the message templates as plain C strings, which callers such as the gene constructor pass
 * to a run-time formatter. The compiler therefore cannot match placeholders to arguments, and a
 * change in their number or order has to be made at each place of use as well.
 */
#pragma once
// Fixed texts of the genes: errors, assertions and log lines. Placeholders
// are filled in order; each "{}" takes the next argument.

namespace vennelcore::genes::messages {

// Takes the parameter name, the value's repr and the kind's name, as in "Invalid parameter depth =
// 3 for gene X".
inline constexpr const char* kInvalidParameter = "Invalid parameter {} = {} for gene {}";
inline constexpr const char* kNotListOfText = "{} must be a List[str]";
// The second slot is the kind's minimum column count, not an exact number.
inline constexpr const char* kTooFewColumns = "too few columns passed to the gene: {}, expected {}";
// Shows the whole parameter map in the second slot; the caller passes the gene name as a repr, so
// it appears in quotes.
inline constexpr const char* kMissingParameter = "Parameter {} is missing in {} for gene {}";
inline constexpr const char* kIndexAssigned = "Cannot modify existing index of a gene";
inline constexpr const char* kInactiveTransformer = "Cannot make transformer for an inactive gene";
// Transformer first, gene second; both are names, so swapping them would go unnoticed.
inline constexpr const char* kTransformerNotBuilt =
    "Transformer {} of gene {} is not available in this build";
inline constexpr const char* kUnknownGeneClass = "Unknown gene class {}";
// The quoted words match the four keys that Gene::from_value tests, and the slot shows the entire
// record.
inline constexpr const char* kBadRecord = "A stored gene needs 'class', 'params', 'active' and 'idx', got {}";

inline constexpr const char* kColumnsDictEmpty = "Columns dict is empty";
inline constexpr const char* kColumnsValueEmpty = "Columns value is empty string for key: {}";
inline constexpr const char* kUnknownColumnType = "Unknown column type {}";
inline constexpr const char* kEmptyColname =
    "Warning: colname is empty string: cls={} coltype={} output_features_to_drop={}";

inline constexpr const char* kVexoLeftNone = "Restriction by VEXO left no genes";
inline constexpr const char* kBlackListLeftNone = "Restriction by transformer black list left no genes";
inline constexpr const char* kInterpretabilityMissing = "interpretability must be a number, got {}";

inline constexpr const char* kPoolNoTrainShape = "A gene pool needs the training shape";
inline constexpr const char* kPoolNeedsColDict =
    "GenePool.make needs the column map col_dict unless dummy is set";
inline constexpr const char* kNoDefaultsSelected = "Selected no genes in with_defaults==True mode";
// Ends with its own line break, unlike the other notes.
inline constexpr const char* kLostTypes =
    "Note: Restrictions left no default genes for type(s): {}, only have support for: {}.\n";
// Three slots: the lost types, the types still supported, and the types the restrictions applied
// to.
inline constexpr const char* kUncoveredTypes =
    "Restrictions left no default genes for type(s): {}, only have support for: {} after restrictions on types: {}.\nIf dropping of entire column types is a problem, try reducing interpretability settings, increasing 'feature_engineering_effort' or check black_list_transformers/genes.";
// Has no slot for supported types, so it takes two arguments where kUncoveredTypes takes three.
inline constexpr const char* kNoTypesLeft =
    "Restrictions left no default genes for type(s): {} after restrictions on types: {}.\nIf dropping of entire column types is a problem, try reducing interpretability settings, increasing 'feature_engineering_effort' or check black_list_transformers/genes.";
inline constexpr const char* kPoolEmpty = "GenePool is empty, cannot create any genes";
// The same failure as kPoolEmpty with advice for the user added; neither takes an argument.
inline constexpr const char* kPoolEmptyDefault =
    "GenePool is empty, cannot create any genes:  Lower interpretability or remove black listed transformers/genes.  If this is unexpected, please contact Vennel support.";

inline constexpr const char* kBadTimeSeriesField = "The time-series record's field {} cannot hold {}";
// The count found comes first and the expected count second.
inline constexpr const char* kBadTimeSeriesFieldCount = "The time-series record has {} fields, not {}";
inline constexpr const char* kTimeSeriesHook =
    "No lag-window provider is installed for the time-series genes";
// A default gene made without a seed has no generator for its draws.
inline constexpr const char* kNoGenerator = "'NoneType' object has no attribute 'choice'";

}  // namespace vennelcore::genes::messages
