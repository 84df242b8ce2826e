#pragma once
// Fixed texts of the report renderer, its two output forms and the report
// driver's archives.
#include <string_view>

namespace vennelcore::report::render::msg {

// Template language.
inline constexpr std::string_view kUnsupportedConstruct =
    "template construct %s is not supported (template %s, line %d); supported: {{ }}, if/elif/else, for, set, include, comparisons, in, is none, not/and/or, literals and the filters length, default, round, join, replace, string";
inline constexpr std::string_view kSyntaxError = "template syntax error: %s (template %s, line %d)";
inline constexpr std::string_view kUndefined = "'%s' is undefined";
inline constexpr std::string_view kEvalError = "%s (template %s, line %d)";
inline constexpr std::string_view kTemplateNotFound = "template %s was not found in %s";
inline constexpr std::string_view kTemplateNameRefused =
    "template name %s is refused: only plain names inside the template folder are read";
inline constexpr std::string_view kIncludeDepth = "templates include each other too deeply: %s";
inline constexpr std::string_view kNotIterable = "'%s' object is not iterable";
inline constexpr std::string_view kUnpackCount = "cannot unpack %d values into %d names";
inline constexpr std::string_view kNoMethod = "'%s' object has no method '%s'";
inline constexpr std::string_view kNoArgument = "%s() got an unexpected keyword argument '%s'";
inline constexpr std::string_view kFilterArgs = "filter %s takes %s";
inline constexpr std::string_view kNoLength = "object of type '%s' has no len()";

// DOCX form.
inline constexpr std::string_view kImageOutsideReport =
    "picture %s lies outside the report folder %s and is not placed in the document";

}  // namespace vennelcore::report::render::msg
