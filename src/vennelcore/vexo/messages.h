/*
 * Keeps the error and output texts as compile-time constants. Many are templates whose %r, %s and
 * %d are filled in order by the caller, so changing the number or order of placeholders means
 * changing the calls that use the text. Those without a placeholder are used as they stand or have
 * a name appended.
 */
#pragma once
// Fixed texts of the scoring-pipeline ops, their archive and their tables.
#include <string_view>

namespace vennelcore::vexo {

// --- The op base and its checks.
inline constexpr std::string_view kInvalidParameters = "Invalid parameters %r in %s";
// Fails in the base checks when the input frame has fewer distinct ids than columns; the next text
// does the same for the output frame.
inline constexpr std::string_view kRepeatingInIframe = "Repeating VexoColumns in the iframe";
inline constexpr std::string_view kRepeatingInOframe = "Repeating VexoColumns in the oframe";
// The base checks pass the list of shared column ids, gathered from a sorted set, so they appear
// in ascending order, such as [3, 8].
inline constexpr std::string_view kSameColumns =
    "Same VexoColumns found in the iframe and in the oframe: %r. This is not allowed: vexo pipeline never modifies values in-place.";
// Thrown as an AssertionError by the base `toprotobuf`, which an op class without its own version
// inherits.
inline constexpr std::string_view kNotImplemented = "not implemented";
inline constexpr std::string_view kNoNa = "no NA for this type";

// --- The inline ops.
inline constexpr std::string_view kNewColumnNoInput = "NewColumn transformer should have no input";
inline constexpr std::string_view kDateTimeNotSupported = "DateTime type not supported";
inline constexpr std::string_view kUnknownFillValueType = "unknown fill value type";
// Takes the value first, then the expected type, then the actual one; swapping the last two would
// still format but say the reverse.
inline constexpr std::string_view kReplWrongType = "Parameter repl=%r should have type %s, but has type %s";
inline constexpr std::string_view kUnknownFillNaValueType = "unknown fill na value type";
// The quotes are part of the text, so the operation goes in through %s as plain text. With %r a
// string would be quoted twice.
inline constexpr std::string_view kInvalidOperation = "Invalid operation: \"%s\"";
// `VqT_Agg` uses this while writing its record, when no enum value matches; a bad name given at
// construction gets the invalid-operation text instead.
inline constexpr std::string_view kUnknownOpType = "unknown op type";
inline constexpr std::string_view kUnknownMinMaxTypes = "unknown min/max types";
inline constexpr std::string_view kTypeMissing = "Parameter 'type' is missing";
inline constexpr std::string_view kInvalidType = "Invalid type=%r";
inline constexpr std::string_view kUnknownNormType = "unknown norm type";
inline constexpr std::string_view kUnknownColType = "unknown col type";
// Has no placeholder and ends in a colon and a space, because the name is meant to be appended.
// The key, value and break point texts further down have the same form.
inline constexpr std::string_view kUnknownFunction = "unknown function: ";
inline constexpr std::string_view kDatepolarNotImplemented = "Datepolar not implemented";
inline constexpr std::string_view kUnknownStrategy = "unknown strategy";

// --- The pipeline archive and its entry names.
inline constexpr std::string_view kEntryNameEmpty = "An entry name of the pipeline archive is empty";
inline constexpr std::string_view kEntryNameAbsolute =
    "Entry name %r is absolute: the pipeline archive only takes names relative to its top";
// Covers names such as "a/../b" or "./a", whose parts refer to a folder instead of naming one.
inline constexpr std::string_view kEntryNameDots =
    "Entry name %r holds a '.' or '..' part: the pipeline archive only takes names below its top";
// An empty part is what lies between the slashes in "a//b".
inline constexpr std::string_view kEntryNameEmptyPart = "Entry name %r holds an empty part";
inline constexpr std::string_view kEntryNameNul = "Entry name %r holds a NUL character";
// Under Python's repr rules %r doubles a backslash, so the name a\b appears in the message as
// 'a\\b'.
inline constexpr std::string_view kEntryNameBackslash =
    "Entry name %r holds a backslash: the pipeline archive only takes '/' between its parts";
inline constexpr std::string_view kEntryNameRepeated = "Entry name %r is already in the pipeline archive";
// Takes three arguments: a label before the equals sign, the value as repr, and the reason in
// words.
inline constexpr std::string_view kEntryPartInvalid = "%s=%r cannot be part of an entry name: %s";

// --- Host errors the ops raise as the host would.
inline constexpr std::string_view kNotIterable = "'%s' object is not iterable";
// The expected count is fixed in the wording, so this text and the next suit only the unpacking of
// pairs.
inline constexpr std::string_view kUnpackTooMany = "too many values to unpack (expected 2)";
// With two expected, the count that goes into %d can only be 0 or 1.
inline constexpr std::string_view kUnpackTooFew = "not enough values to unpack (expected 2, got %d)";
inline constexpr std::string_view kListIndex = "list index out of range";
// Python names the container in this error, so lists and tuples need separate texts.
inline constexpr std::string_view kTupleIndex = "tuple index out of range";

// --- Table entries.
inline constexpr std::string_view kTableIntType = "%r has type %s, but expected one of: int";
// Lists int beside float, unlike the integer text above, which admits int alone.
inline constexpr std::string_view kTableFloatType = "%r has type %s, but expected one of: int, float";
inline constexpr std::string_view kTableStrType = "%r has type %s, but expected one of: str";
inline constexpr std::string_view kTableNotUtf8 = "%s is not valid UTF-8 text";
inline constexpr std::string_view kTableOutOfRange = "Value out of range: %d";
inline constexpr std::string_view kTableUnknownDataType = "unknown table data type: %d";
inline constexpr std::string_view kTableUndecodable = "table entry %r does not decode as %s";

// --- K-means op.
inline constexpr std::string_view kKMeansKNotInteger = "k is not an integer: type(k)=%r";
inline constexpr std::string_view kKMeansUnknownType = "unknown centroid type";

// --- Map op.
inline constexpr std::string_view kMapWrongKey = "Wrong key: %r";
// Both sides print as repr, so the number 1 and the text '1' can be told apart in the message.
inline constexpr std::string_view kMapTypeMismatch = "Type mismatch: %r v. %r";
inline constexpr std::string_view kMapMissingNotList = "missing=%r is not a list";
inline constexpr std::string_view kUnknownKeyType = "unknown key type: ";
inline constexpr std::string_view kUnknownValueType = "unknown value type: ";

// --- Interval map op.
inline constexpr std::string_view kIntervalNotNumericList = "Expected a numeric list, got: %r";
inline constexpr std::string_view kIntervalInvalidType = "invalid type in %r (looking for %r)";
inline constexpr std::string_view kIntervalInvalidValues = "Invalid values=%r, does not conform with %r";
inline constexpr std::string_view kUnknownBreakPointType = "unknown break point type: ";

// --- Replace op.
inline constexpr std::string_view kReplaceKeyMismatch = "Key type mismatch: %r v. %r";
inline constexpr std::string_view kReplaceValueMismatch = "Value type mismatch: %r v. %r";

// --- Matrix-product op.
inline constexpr std::string_view kMatrixInputType = "Input frame contains columns that are not %r type: %r";
// The expected type comes first and the offending columns second, as in the input text above.
inline constexpr std::string_view kMatrixOutputType = "Output frame contains columns that are not %r type: %r";
inline constexpr std::string_view kMatrixRow = "row %d is not list or not len m: %s %s %d";
// Same wording as the text before it but without the final %d, so it takes three arguments instead
// of four; the two cannot be swapped at a call.
inline constexpr std::string_view kMatrixRowNotSequence = "row %d is not list or not len m: %s %s";
inline constexpr std::string_view kMatrixUnknownType = "unknown matrix type";

// --- Booster ops.
inline constexpr std::string_view kXgbFeatureCount =
    "Length of input frame does not match number of features required for booster (expected %d, got %d)";
inline constexpr std::string_view kNotABooster = "%s must be a booster, not %s";
inline constexpr std::string_view kNoLength = "object of type '%s' has no len()";
// The operator and the right-hand type are fixed in the wording, so it fits only a `>=` comparison
// with an integer; %s takes the type name of the left side.
inline constexpr std::string_view kNotComparable = "'>=' not supported between instances of '%s' and 'int'";
inline constexpr std::string_view kEntryPartNotText = "%s must be a text, not %s";
// The text already puts quotes around %s, so it takes a bare type name.
inline constexpr std::string_view kJoinNotText = "join() argument must be str, bytes, or os.PathLike object, not '%s'";

// --- Nested-pipeline op.
inline constexpr std::string_view kNotAWriter = "writer must be a VexoWriter, not %s";
// The %d takes the depth limit, not the depth that was reached.
inline constexpr std::string_view kExecPipeTooDeep =
    "Nested pipelines run more than %d deep: a nested pipeline that runs itself?";

// --- Count-vectoriser op.
inline constexpr std::string_view kCountVecKey = "%s (%r)";
// Opens a TOML text. The size line must stand before the table header, since a key after
// `[vocabulary]` would belong to that table; the closing newline lets entries follow directly.
inline constexpr std::string_view kVocabularyHead = "size = %d\n\n[vocabulary]\n";

}  // namespace vennelcore::vexo
