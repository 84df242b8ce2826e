#pragma once
// Fixed texts of the report figures.
#include <string_view>

namespace vennelcore::report::msg {

inline constexpr std::string_view kFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline constexpr std::string_view kFontMissing =
    "the report figures need the DejaVu Sans font at %s (Debian package fonts-dejavu-core): %s";
inline constexpr std::string_view kCannotWriteFigure = "cannot write the figure %s: %s";
inline constexpr std::string_view kCanvasTooLarge =
    "a figure of %d by %d pixels exceeds the canvas limit of 32767";
inline constexpr std::string_view kNoColumn = "%s";
inline constexpr std::string_view kColumnLengths =
    "x and y must have same first dimension, but have shapes (%d,) and (%d,)";
inline constexpr std::string_view kNoWords = "list index out of range";
inline constexpr std::string_view kMissingName = "'NoneType' object has no attribute 'split'";
inline constexpr std::string_view kEmptyImportance =
    "zero-size array to reduction operation maximum which has no identity";
inline constexpr std::string_view kNotNumber = "could not convert string to float: %r";
inline constexpr std::string_view kNotFinite = "cannot convert float %s to integer";
inline constexpr std::string_view kNoLength = "object of type '%s' has no len()";
inline constexpr std::string_view kNoColumnInfo =
    "Expected column information, but no information found for feature: ";
inline constexpr std::string_view kNoMatchingName =
    "does not match any names found in the experiment object dataset names";
inline constexpr std::string_view kPchipPoints = "PCHIP needs at least two grid values, got %d";
inline constexpr std::string_view kPchipOrder = "PCHIP grid values must be strictly increasing";
inline constexpr std::string_view kPchipLengths =
    "PCHIP needs one value per grid value: %d grid values, %d values";
inline constexpr std::string_view kEmptyChildren = "max() arg is an empty sequence";
inline constexpr std::string_view kNodeNoValue = "'value'";
inline constexpr std::string_view kNodeNoWeight = "'edgeweight'";
inline constexpr std::string_view kFoldsZero = "division by zero";
inline constexpr std::string_view kZeroCounts = "float division by zero";
inline constexpr std::string_view kUnknownStyle =
    "'%s' not found in the style library and input is not a valid URL or path; see `style.available` for list of available styles";
inline constexpr std::string_view kHeatmapSaved = "Compute %s correlation heatmap and saved to disk at %s";

}  // namespace vennelcore::report::msg
