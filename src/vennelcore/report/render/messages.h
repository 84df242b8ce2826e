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
inline constexpr std::string_view kUsingTemplates = "Report templates from %s";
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

// Report driver and archives.
inline constexpr std::string_view kOutsideBase =
    "training data %s lies outside the experiment base directory";
inline constexpr std::string_view kFormatNotSupported = "template format type not supported";
inline constexpr std::string_view kGenerationFailed = "Reportgen generation failed";
inline constexpr std::string_view kReportNameRefused =
    "report_name %s is refused: it must be a plain file name, without a folder separator";
inline constexpr std::string_view kTemplateOutsideUploads =
    "template %s is refused: a supplied template must lie inside the upload folder %s";
inline constexpr std::string_view kTemplateIsDocx =
    "template %s is a DOCX document, which this engine cannot render; supported: Markdown templates in the report template language, rendered to md or docx";
inline constexpr std::string_view kTemplateMissing = "template %s was not found";
// %s the variable, %s its value, %s the folder it names.
inline constexpr std::string_view kTemplateDirSettingMissing =
    "%s is %s, but the report template folder %s does not exist (or is no folder): set it to the folder that holds the report templates, or unset it to use the templates shipped with the program";
inline constexpr std::string_view kNoTemplateDir =
    "no report template folder was found (looked in %s): set %s to the folder that holds the report templates";
inline constexpr std::string_view kNoReportAssets =
    "the report's shipped images and css folders were not found (looked in %s)";
inline constexpr std::string_view kNoPandoc =
    "DOCX reports need pandoc, which was not found at %s (Debian package pandoc); Markdown reports (--output md) work without it";
inline constexpr std::string_view kPandocFailed = "pandoc could not write the DOCX report: %s%s";
inline constexpr std::string_view kCreatingReportDir = "Creating report directory %s";
inline constexpr std::string_view kCreatingImagesDir = "Creating images directory %s";
inline constexpr std::string_view kCreatingStylesDir = "Creating styles directory %s";
inline constexpr std::string_view kMarkdownWritten =
    "<_io.TextIOWrapper name='%s' mode='w' encoding='UTF-8'>";
inline constexpr std::string_view kNotDuringZip = "file %s did not exist during zip";
inline constexpr std::string_view kRendering = "Rendering Automatic Report";
inline constexpr std::string_view kSectionLines[] = {"Getting Experiment Overview",
                                                     "Getting Data Information",
                                                     "Getting Validation Schema",
                                                     "Getting Model Tuning Information",
                                                     "Getting Feature Evolution Information",
                                                     "Getting Final Features",
                                                     "Getting Final Model Information",
                                                     "Getting Alternative Models",
                                                     "Getting Model Interpretability info",
                                                     "Getting Internal Parameters"};

}  // namespace vennelcore::report::render::msg
