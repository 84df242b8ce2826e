#pragma once
// The one place the template folders are found: the scorer templates of the
// package builds and the report's templates and pictures. A folder comes
// from its variable when the user sets one, else it is the copy shipped with
// the program (installed beside it, or the build tree's); the working
// directory is never searched. A folder is used only when the user running
// the program (or root) owns it and everything in it, and no one else can
// write to any of it: its scripts are run and its texts become the output.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vennelcore::system {

struct TemplateKind {
  std::string_view folder;  // the shipped folder's name
  const char* variable;     // the variable that names another folder
  std::string_view sub;     // the part of the shipped folder the variable stands for
  std::string_view what;    // the folder's name in messages
};

inline constexpr TemplateKind kScorerTemplates{.folder = "vennel_scorer",
                                               .variable = "VENNEL_SCORER_TEMPLATE_DIR",
                                               .sub = "",
                                               .what = "scorer template folder"};
inline constexpr TemplateKind kReportTemplates{.folder = "vennel_reportgen",
                                               .variable = "VENNEL_REPORTGEN_TEMPLATE_DIR",
                                               .sub = "templates",
                                               .what = "report template folder"};

// The variable's value, unchanged (an empty one included), when it is set.
std::optional<std::string> named_template_folder(const TemplateKind& kind);

// The folder a value of the variable names. Only an absolute path is taken:
// a relative or empty value would be resolved against the working
// directory, so that whoever controls the folder the program is started in
// would choose what runs. ValueError naming the variable and the value
// otherwise ("The scorer template folder (VENNEL_SCORER_TEMPLATE_DIR) must
// be an absolute path, not 'tpl'").
std::filesystem::path absolute_template_setting(const TemplateKind& kind, const std::string& value);

// absolute_template_setting of the variable's value, when it is set.
std::optional<std::filesystem::path> absolute_named_template_folder(const TemplateKind& kind);

// The shipped folders of `kind` in the order searched (the installed data
// folder's, then the build's beside the program), each joined with the
// kind's `sub`.
std::vector<std::filesystem::path> shipped_template_places(const TemplateKind& kind);

// The first shipped place that is a folder; else the last place searched
// (so that a message can name it), or empty when the program's own folder
// is unknown.
std::filesystem::path shipped_template_folder(const TemplateKind& kind);

// Refuses (OSError naming the path and why) a folder, or anything in it,
// that is owned by another user than the one running the program or root,
// or that others can write to (world-writable, or group-writable for a
// group other than the user's own). A path that does not exist passes:
// its callers report a missing folder in their own words.
void check_template_folder(const std::filesystem::path& dir);

}  // namespace vennelcore::system
