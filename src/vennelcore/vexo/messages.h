#pragma once
// Fixed texts of the scoring-pipeline ops, their archive and their tables.
#include <string_view>

namespace vennelcore::vexo {

// --- The op base and its checks.
inline constexpr std::string_view kInvalidParameters = "Invalid parameters %r in %s";
inline constexpr std::string_view kRepeatingInIframe = "Repeating VexoColumns in the iframe";
inline constexpr std::string_view kRepeatingInOframe = "Repeating VexoColumns in the oframe";
inline constexpr std::string_view kSameColumns =
    "Same VexoColumns found in the iframe and in the oframe: %r. This is not allowed: vexo pipeline never modifies values in-place.";
inline constexpr std::string_view kNotImplemented = "not implemented";
inline constexpr std::string_view kNoNa = "no NA for this type";

// --- The inline ops.
inline constexpr std::string_view kNewColumnNoInput = "NewColumn transformer should have no input";
inline constexpr std::string_view kDateTimeNotSupported = "DateTime type not supported";
inline constexpr std::string_view kUnknownFillValueType = "unknown fill value type";
inline constexpr std::string_view kReplWrongType = "Parameter repl=%r should have type %s, but has type %s";
inline constexpr std::string_view kUnknownFillNaValueType = "unknown fill na value type";
inline constexpr std::string_view kInvalidOperation = "Invalid operation: \"%s\"";
inline constexpr std::string_view kUnknownOpType = "unknown op type";
inline constexpr std::string_view kUnknownMinMaxTypes = "unknown min/max types";
inline constexpr std::string_view kTypeMissing = "Parameter 'type' is missing";
inline constexpr std::string_view kInvalidType = "Invalid type=%r";
inline constexpr std::string_view kUnknownNormType = "unknown norm type";
inline constexpr std::string_view kUnknownColType = "unknown col type";
inline constexpr std::string_view kUnknownFunction = "unknown function: ";
inline constexpr std::string_view kDatepolarNotImplemented = "Datepolar not implemented";
inline constexpr std::string_view kUnknownStrategy = "unknown strategy";

// --- The pipeline archive and its entry names.
inline constexpr std::string_view kEntryNameEmpty = "An entry name of the pipeline archive is empty";
inline constexpr std::string_view kEntryNameAbsolute =
    "Entry name %r is absolute: the pipeline archive only takes names relative to its top";
inline constexpr std::string_view kEntryNameDots =
    "Entry name %r holds a '.' or '..' part: the pipeline archive only takes names below its top";
inline constexpr std::string_view kEntryNameEmptyPart = "Entry name %r holds an empty part";
inline constexpr std::string_view kEntryNameNul = "Entry name %r holds a NUL character";
inline constexpr std::string_view kEntryNameRepeated = "Entry name %r is already in the pipeline archive";
inline constexpr std::string_view kEntryPartInvalid = "%s=%r cannot be part of an entry name: %s";

// --- Table entries.
inline constexpr std::string_view kTableIntType = "%r has type %s, but expected one of: int";
inline constexpr std::string_view kTableFloatType = "%r has type %s, but expected one of: int, float";
inline constexpr std::string_view kTableStrType = "%r has type %s, but expected one of: str";
inline constexpr std::string_view kTableOutOfRange = "Value out of range: %d";
inline constexpr std::string_view kTableUnknownDataType = "unknown table data type: %d";
inline constexpr std::string_view kTableUndecodable = "table entry %r does not decode as %s";

}  // namespace vennelcore::vexo
