#pragma once
// Renders a parsed report template with a context map. Two output forms:
// - markdown: values are printed with Python's str() and nothing else, as
//   Jinja2 prints them, so the Markdown report equals python3-jinja2's;
// - pandoc: the input of the DOCX conversion. Every printed value is
//   escaped for pandoc's Markdown reader, so text taken from data (column
//   names, descriptions) shows as itself and never as markup, raw OOXML or
//   a picture; a DOCX table record becomes a grid table, and only
//   InlineImage values of pictures inside the report folder become picture
//   syntax.

#include <filesystem>
#include <map>
#include <string>

#include "vennelcore/core/value.h"
#include "vennelcore/report/render/template_ast.h"

namespace vennelcore::report::render {

enum class OutputForm { markdown, pandoc };

// The templates of one folder, each read and parsed once per object.
// Names are split at "/" and looked up beneath the folder only: empty and
// "." parts are skipped and a ".." part is refused.
class TemplateFolder {
 public:
  explicit TemplateFolder(std::filesystem::path dir) : dir_(std::move(dir)) {}
  const std::filesystem::path& dir() const { return dir_; }
  std::filesystem::path resolve(const std::string& name) const;
  const ParsedTemplate& get(const std::string& name);
  // A template given by its text (a caller's template, read once), found
  // under `name` before the folder's files.
  const ParsedTemplate& add(const std::string& name, const std::string& source);

 private:
  std::filesystem::path dir_;
  std::map<std::string, ParsedTemplate> parsed_;
};

struct RenderOptions {
  OutputForm form = OutputForm::markdown;
  // Pictures placed in the pandoc form must lie inside this folder.
  std::filesystem::path report_dir{};
};

std::string render_template(TemplateFolder& folder, const std::string& name, const core::ValueMap& context,
                            const RenderOptions& options = {});

// Parses `name` and every template it includes: ValueError naming the
// construct, the template and the line for anything outside the language.
void check_template(TemplateFolder& folder, const std::string& name);

}  // namespace vennelcore::report::render
