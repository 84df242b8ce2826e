/*
 * Extracts calendar parts such as the year from date columns, one output column per input column
 * and function. The constructor sorts the column names and checks the functions and the optional
 * label decoder. Fit then names the outputs and settles a format for the text and numeric columns.
 * Transform first lets the decoder turn period labels back into date-times, then reads a column
 * once and applies the functions to its stamps. Fit and transform walk columns and functions in
 * the same order, which ties names and descriptions to the data.
 */
#include "vennelcore/transformers/dates/dates.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/transformers/base/catalogue.h"
#include "vennelcore/transformers/base/precision.h"
#include "vennelcore/transformers/base/utilities.h"
#include "vennelcore/transformers/dates/date_reading.h"
#include "vennelcore/transformers/messages.h"
#include "vennelcore/utils/list_utils.h"
#include "vennelcore/utils/separators.h"

namespace vennelcore::transformers {
namespace {

// A lone name is treated as a list of one. `what` is the text of the assertion raised for an
// element that is not a string.
std::vector<std::string> names_of(const core::Value& v, std::string_view what) {
  const core::Value list = v.is_list() ? utils::unroll_list(v) : core::Value::list({v});
  std::vector<std::string> out;
  for (const core::Value& c : list.as_list()) {
    VZ_ASSERT(c.is_string(), std::string(what));
    out.push_back(c.as_string());
  }
  return out;
}

// Null stands for the whole table in its own order. An unknown name is refused here, which is what
// lets transform dereference find_date_part directly.
std::vector<std::string> dates_func_names_of(const core::Value& funcs) {
  std::vector<std::string> out;
  if (funcs.is_null()) {
    for (const DatePartFunction& f : date_part_functions()) out.emplace_back(f.name);
    return out;
  }
  const core::Value list = funcs.is_list() ? utils::unroll_list(funcs) : core::Value::list({funcs});
  for (const core::Value& f : list.as_list()) {
    // Other kinds of value are looked up by their repr, so that the error can show them.
    const std::string name = f.is_callable() ? f.as_callable() : f.is_string() ? f.as_string() : py_repr(f);
    if (find_date_part(name) == nullptr) throw ValueError(pyformat(kUnknownDatePart, name));
    out.push_back(name);
  }
  return out;
}

// "get_dayofyear" -> "Dayofyear".
std::string dates_part_title(std::string_view func) {
  std::string s(func);
  for (size_t p; (p = s.find("get_")) != std::string::npos;) s.erase(p, 4);
  // Only the first character is raised and the rest lowered, with no new start after an
  // underscore: "get_day_of_week" would give "Day_of_week".
  for (size_t i = 0; i < s.size(); ++i) {
    const unsigned char ch = static_cast<unsigned char>(s[i]);
    s[i] = static_cast<char>(i == 0 ? std::toupper(ch) : std::tolower(ch));
  }
  return s;
}

}  // namespace

DatesTransformer::DatesTransformer(const core::Value& dt_cols, const core::Value& funcs,
                                   std::vector<std::string> output_features_to_drop,
                                   const core::Value& encoder, bool copy,
                                   std::optional<std::string> datetime_format)
    : copy_(copy), datetime_format_(std::move(datetime_format)), dtlabel_encoder_(encoder) {
  // Sorting makes the output order independent of the order given: {"b", "a"} puts the columns of
  // "a" first. cols_ and input_feature_names_ hold this same list.
  std::vector<std::string> sorted = names_of(dt_cols, "dt_cols");
  std::sort(sorted.begin(), sorted.end());
  input_feature_names_ = sorted;
  output_features_to_drop_ = std::move(output_features_to_drop);
  // An object of another type is refused now, because transform treats a failed conversion to
  // DatetimeLabelDecoder the same as having no decoder.
  if (!encoder.is_null() && encoder.as_object<DatetimeLabelDecoder>() == nullptr) {
    throw TypeError(pyformat(kNotADatetimeDecoder, py_repr(encoder)));
  }
  cols_ = sorted;
  // Until fit replaces them, the output names are the input names, so a value here does not show
  // that fit has run.
  output_feature_names_ = sorted;
  funcs_ = dates_func_names_of(funcs);
  f_desc_ = std::vector<std::string>{};
}

std::shared_ptr<Transformer> DatesTransformer::make(const core::ValueMap& bound) {
  auto at = [&](const char* k) -> const core::Value& { return bound.at(core::Value(k)); };
  // A null format turns into none, which leaves the choice to fit; anything else is read as a
  // string.
  const core::Value& fmt = at("datetime_format");
  return std::make_shared<DatesTransformer>(
      at("dt_cols"), at("funcs"), list_of_strings(at("output_features_to_drop"), "output_features_to_drop"),
      at("encoder"), at("copy").truthy(),
      fmt.is_null() ? std::nullopt : std::optional<std::string>(fmt.as_string()));
}

const TransformerClassInfo& DatesTransformer::class_info() const {
  return transformer_class(kClassName);
}

std::vector<std::string_view> DatesTransformer::func_names() const {
  // The views point into funcs_, so they last no longer than this transformer and its list.
  return std::vector<std::string_view>(funcs_.begin(), funcs_.end());
}

std::optional<std::string> DatesTransformer::column_format(const std::string& col) const {
  const auto it = column_formats_.find(col);
  // A column without an entry, such as one that held date-times at fit, falls back on the
  // transformer-wide format.
  return it == column_formats_.end() ? datetime_format_ : it->second;
}

DatesTransformer& DatesTransformer::fit(const framekit::Frame& X, const Target& /*y*/,
                                        const FitParams& /*fit_params*/) {
  std::vector<std::string> names, desc;
  for (const std::string& c : cols_) {
    // Two columns and ten functions give 20 names, all parts of the first column before those of
    // the second.
    for (const std::string& f : funcs_) {
      names.push_back(c + utils::col_sep + f);
      desc.push_back(dates_part_title(f) + pyformat(kDatePartDescTail, c));
    }
  }
  output_feature_names_ = std::move(names);
  // Descriptions are read by position, so those of an earlier fit stay first.
  if (!f_desc_) f_desc_.emplace();
  // After a second fit over the same inputs the list holds both sets, and the positions of the
  // first are unchanged.
  f_desc_->insert(f_desc_->end(), desc.begin(), desc.end());

  // The probed format is stored for the whole transformer, which is why it is tried with a single
  // input column. A probe that finds nothing leaves datetime_format_ as it was. Since transform
  // derives its `strict` argument from this member, a successful probe also makes later text
  // columns strict.
  if (cols_.size() == 1) {
    if (auto f = probe_date_format(X.column(cols_.front()))) datetime_format_ = std::move(f);
  }
  // Entries are rebuilt from nothing, so none survives from an earlier training frame.
  column_formats_.clear();
  for (const std::string& c : cols_) {
    const framekit::Column& col = X.column(c);
    if (col.stype() == framekit::SType::time64) continue;
    // A transformer-wide format takes precedence, and the detector then does not look at the
    // values. Otherwise a column gets its own, possibly none.
    column_formats_[c] = datetime_format_ ? datetime_format_ : detect_date_format(col);
  }
  return *this;
}

framekit::Frame DatesTransformer::transform(const framekit::Frame& X, const Target& /*y*/,
                                            const FitParams& /*fit_params*/) {
  // Columns are shared and copied on write, so the caller's frame is never
  // changed whatever `copy` says.
  framekit::Frame work = X.select(cols_);
  // Decoding comes before any reading: period labels are plain integers and would otherwise be
  // parsed as dates through their text.
  if (auto dec = dtlabel_encoder_.is_null() ? nullptr : dtlabel_encoder_.as_object<DatetimeLabelDecoder>()) {
    const std::string tc = dec->time_column();
    if (std::find(input_feature_names_->begin(), input_feature_names_->end(), tc) !=
        input_feature_names_->end()) {
      // The decoder answers the time column (alone or among others): it
      // takes that column's place, and the other inputs stay as they are.
      const framekit::Frame decoded = dec->inverse_transform(work);
      // Only the time column is taken from the decoded frame, since the decoder need not return
      // the others.
      work.set_column(tc, decoded.column(tc));
    }
  }
  std::vector<framekit::Column> columns;
  std::vector<std::string> names;
  const framekit::SType dtype = dtype_global();
  for (const std::string& c : cols_) {
    // A text column under the transformer's own format (given, or probed at
    // fit) is read with it alone; other columns fall back on inference.
    const Stamps stamps = read_date_column(c, work.column(c), column_format(c), datetime_format_.has_value());
    // The split into calendar parts is done once per column and shared by the functions, which
    // also receive the stamps themselves.
    const std::vector<CalendarParts> parts = calendar_parts(stamps);
    for (const std::string& f : funcs_) {
      columns.push_back(
          framekit::Column::from_vector(apply_date_part(*find_date_part(f), stamps, parts)).cast(dtype));
      // This must build the name just as fit does, because the names to drop are matched against
      // it.
      names.push_back(c + utils::col_sep + f);
    }
  }
  framekit::Frame out(std::move(columns), std::move(names));
  // Removal comes last and by name, so the loops above need not know which outputs are wanted.
  out.delete_columns_if_present(dropped_names());
  return out;
}

}  // namespace vennelcore::transformers
