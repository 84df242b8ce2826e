/*
 * Turns the raw names, figure paths and JSON texts of an experiment into what the report's
 * templates show. The functions keep no state between calls. Plot maps are changed in place:
 * render_images walks down to a map with a figure path and lets image_path_to_template_var choose
 * the value by output type. Description texts come from a user's folder first and from bytes
 * linked into the program otherwise, and both ways end in a parsed Value or an error that names
 * the file.
 */
#include "vennelcore/report/sections/section_helpers.h"

#include <filesystem>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyjson.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/report/messages.h"
#include "vennelcore/report/tables/json_table.h"
#include "vennelcore/storage/files.h"
#include "vennelcore/system/template_folders.h"

namespace vennel_embedded {
extern const unsigned char vennel_report_targetmaps[];
extern const std::size_t vennel_report_targetmaps_size;
extern const unsigned char vennel_report_transformers[];
extern const std::size_t vennel_report_transformers_size;
}  // namespace vennel_embedded

namespace vennelcore::report {

namespace {

// The code is searched for anywhere in a feature name, with case mattering; the display is what
// the reader sees.
struct NameRule {
  std::string_view code;
  std::string_view display;
};

// Longer codes stand before the shorter ones they hold.
constexpr NameRule kNameRules[] = {
    {.code = "NumCatTE", .display = "Cross Validation Target Encoding"},
    {.code = "CVTE", .display = "Cross Validation Target Encoding"},
    {.code = "Freq", .display = "Frequency Encoding"},
    {.code = "TxtTE", .display = "Bag of Words Regression"},
    {.code = "TxtClustDist", .display = "Bag of Words Cluster Distance"},
    {.code = "TextClustTE", .display = "Bag of Words Cluster Target Encoding"},
    {.code = "Txt", .display = "Bag of Words"},
    {.code = "CNNTE", .display = "CNN Prediction from Word Embeddings"},
    {.code = "Interaction", .display = "Interaction"},
    {.code = "TruncSVD", .display = "Truncated SVD"},
    {.code = "NumtoCatWoEMonotonic", .display = "Monotonic Numeric to Categorical Weight of Evidence"},
    {.code = "NumToCatWoE", .display = "Numeric to Categorical Weight of Evidence"},
    {.code = "WoE", .display = "Weight of Evidence"},
    {.code = "CVCatNumEnc", .display = "Cross Validation Categorical to Numeric Encoding"},
    {.code = "IFAS", .display = "Isolation Forest Anomaly"},
    {.code = "ELM", .display = "ELM"},
    {.code = "NumToCatTE", .display = "Numeric to Categorical Target Encoding"},
    {.code = "ClusterTE", .display = "Cluster Target Encoding"},
    {.code = "ClusterDist", .display = "Cluster Distance"},
    {.code = "OHE", .display = "One Hot Encoding"},
    {.code = "SortLE", .display = "Sorted Label Encoding"},
    {.code = "LagInteraction", .display = "Lags Interactions"},
    {.code = "LagReg", .display = "Linear Lags Regression"},
    {.code = "EWMA", .display = "Exponential Weighted Moving Average"},
    {.code = "Lag", .display = "Lags"},
};

constexpr std::string_view kDateCodes[] = {"get_year",      "get_quarter", "get_month",   "get_day",
                                           "get_dayofyear", "get_week",    "get_weekday", "get_hour",
                                           "get_minute",    "get_second"};

constexpr std::string_view kCvteDescription =
    "- take the average of the target column per group of a categorical column\\*";
constexpr std::string_view kCvteReference = "- <https://dl.acm.org/doi/pdf/10.1145/507533.507538>";

}  // namespace

std::string transformer_name(std::string_view interaction) {
  // The first row that matches wins, so row order decides: a name holding "TxtTE" also holds
  // "Txt", and gives "Bag of Words Regression" because that row stands earlier. A new code that
  // contains another belongs above it.
  for (const auto& r : kNameRules)
    if (contains(interaction, r.code)) return std::string(r.display);
  // Date codes are tried after the table, so a name holding both kinds takes the table's display.
  // Their own order is free, as "get_day" and "get_dayofyear" give the same text.
  for (const auto& code : kDateCodes)
    if (contains(interaction, code)) return "Date Expansion";
  return "Transformer Unknown";
}

std::string InlineImage::repr() const {
  return "<InlineImage " + image_descriptor_ + " width=" + py_float_repr(width_mm_) + "mm>";
}

Value image_path_to_template_var(const std::string& path, const Value& tpl, std::string_view output_type) {
  if (output_type == "md") {
    // For "exp/report/images/a.png" this gives "images/a.png", a path relative to the report
    // folder that holds the images folder.
    const std::size_t at = path.find("images");
    return Value(at == std::string::npos ? path : path.substr(at));
  }
  if (output_type == "docx") return Value(std::make_shared<InlineImage>(tpl, path, kImageWidthMm));
  throw ValueError(std::string(msg::kTemplateFormat));
}

void render_images(Value& plot_dict, const Value& tpl, std::string_view output_type) {
  if (!plot_dict.is_dict()) return;
  if (const Value* p = plot_dict.find(Value("absolute_path"))) {
    // The path's text is taken before set changes the map, so the pointer p is not used after a
    // possible move of the entries. Any output type but "md" and "docx" leaves here as a
    // ValueError.
    plot_dict.set(Value("rendered_image"), image_path_to_template_var(py_str(*p), tpl, output_type));
    return;
  }
  // Values are shared containers: rendering a copy renders the map's own.
  for (const Value& key : plot_dict.as_dict().keys()) {
    Value child = plot_dict.get(key);
    render_images(child, tpl, output_type);
  }
}

Value read_descriptions(std::string_view name) {
  // Beside a template folder the user names, when it has its own; the
  // working directory is never read (a relative or empty name is refused).
  if (const auto named = system::absolute_named_template_folder(system::kReportTemplates)) {
    // The descriptions folder is a sibling of the named template folder: "/t/templates" leads to
    // "/t/descriptions".
    const std::filesystem::path dir = named->parent_path() / "descriptions";
    const std::filesystem::path local = dir / name;
    if (storage::is_regular_file(local.string())) {
      // The folder is checked only once the file is known to be there, and before its content is
      // read; a folder without the file falls through to the built-in copy.
      system::check_template_folder(dir);
      return read_json_path(local.string(), name);
    }
  }
  const bool maps = name == kTargetMapsFile;
  const auto* bytes =
      maps ? vennel_embedded::vennel_report_targetmaps : vennel_embedded::vennel_report_transformers;
  const std::size_t size = maps ? vennel_embedded::vennel_report_targetmaps_size
                                : vennel_embedded::vennel_report_transformers_size;
  // The choice above takes the transformers' bytes for every name but the target maps', so an
  // unknown name must be stopped here, before the bytes are parsed under the wrong name.
  if (!maps && name != kTransformersFile)
    throw FileNotFoundError("No such description file: " + std::string(name));
  try {
    // The size is passed along because the view must not depend on a terminating zero in the
    // embedded bytes.
    return parse_py_json(std::string_view(reinterpret_cast<const char*>(bytes), size));
  } catch (const Error& e) {
    throw ValueError(std::string(name) + ": " + e.what());
  }
}

std::string booster_display_name(const std::string& booster) {
  if (booster == "gblinear") return "linear";
  if (booster == "gbtree") return "xgboost";
  if (booster == "rulefit") return "rule fit";
  if (booster == "lightgbm") return "light gbm";
  return booster;
}

std::string join_models(const std::vector<std::string>& names) {
  std::vector<std::string> items;
  const std::size_t n = names.size();
  // All names but the last two stand alone. Writing the bound as i + 2 < n keeps it right for zero
  // or one name, where n - 2 would wrap around.
  for (std::size_t i = 0; i + 2 < n; ++i) items.push_back(names[i]);
  if (n >= 2) {
    // The last two become one item, so A, B, C, D gives the items "A", "B", "C and D", and the
    // comma goes between items alone.
    items.push_back(names[n - 2] + " and " + names[n - 1]);
  } else {
    items.push_back(n == 1 ? names[0] : std::string());
  }
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + items[i];
  return out + " models";
}

void CVTEDescription::description() {
  _description = std::string(kCvteDescription);
}

void CVTEDescription::reference() {
  _reference = std::string(kCvteReference);
}

void CVTEDescription::example() {
  // Leaves the optional empty, also when a text was set before: there is no example to show.
  _example.reset();
}

}  // namespace vennelcore::report
