#pragma once
// Fixed texts of the scoring-pipeline ops, their archive and their tables.
#include <string_view>

namespace vennelcore::vexo {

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
inline constexpr std::string_view kTableNotUtf8 = "%s is not valid UTF-8 text";
inline constexpr std::string_view kTableOutOfRange = "Value out of range: %d";
inline constexpr std::string_view kTableUnknownDataType = "unknown table data type: %d";
inline constexpr std::string_view kTableUndecodable = "table entry %r does not decode as %s";

}  // namespace vennelcore::vexo
