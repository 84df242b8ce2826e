/*
 * Turns date columns into pairs of circle coordinates, one pair per column and cyclic part. The
 * constructor resolves the column and function names, fit fixes the output names and a reading
 * format for the columns, and transform reads a column into stamps once and runs the functions
 * over them. The export emits the same work as ops. Fit, transform and export share one nesting:
 * column, then function, then x before y. Names and descriptions match the data by that order, so
 * a change to one loop has to be made in the others.
 */
#include "vennelcore/transformers/dates/date_polar.h"

#include <cctype>
#include <utility>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/transformers/base/catalogue.h"
#include "vennelcore/transformers/base/precision.h"
#include "vennelcore/transformers/base/utilities.h"
#include "vennelcore/transformers/base/vexo_steps.h"
#include "vennelcore/transformers/dates/cyclic_parts.h"
#include "vennelcore/transformers/dates/date_reading.h"
#include "vennelcore/transformers/messages.h"
#include "vennelcore/utils/list_utils.h"
#include "vennelcore/utils/separators.h"
#include "vennelcore/vexo/ops/cast_op.h"
#include "vennelcore/vexo/ops/date_ops.h"

namespace vennelcore::transformers {
namespace {

// A single name is wrapped in a list so that one loop serves both forms. The order given is kept
// and repeated names stay; an element that is not text fails the assertion.
std::vector<std::string> column_names_of(const core::Value& v) {
  const core::Value list = v.is_list() ? utils::unroll_list(v) : core::Value::list({v});
  std::vector<std::string> out;
  for (const core::Value& c : list.as_list()) {
    VZ_ASSERT(c.is_string(), "dt_cols");
    out.push_back(c.as_string());
  }
  return out;
}

// Null selects the whole table, in table order. Names are looked up here so that transform and
// write_to_vexo can dereference find_cyclic_part without a test of their own.
std::vector<std::string> func_names_of(const core::Value& funcs) {
  std::vector<std::string> out;
  if (funcs.is_null()) {
    for (const CyclicPartFunction& f : cyclic_part_functions()) out.emplace_back(f.name);
    return out;
  }
  const core::Value list = funcs.is_list() ? utils::unroll_list(funcs) : core::Value::list({funcs});
  for (const core::Value& f : list.as_list()) {
    // A value that is neither callable nor text goes on under its repr, so the lookup below
    // refuses it with a message that shows what was passed.
    const std::string name = f.is_callable() ? f.as_callable() : f.is_string() ? f.as_string() : py_repr(f);
    if (find_cyclic_part(name) == nullptr) throw ValueError(pyformat(kUnknownCyclicPart, name));
    out.push_back(name);
  }
  return out;
}

// "get_hour_in_day" -> "Hour_In_Day": "get_" removed, then every run of
// letters capitalised.
std::string part_title(std::string_view func) {
  std::string s(func);
  // The search starts again from the beginning after each erase, so the prefix is removed wherever
  // it occurs, not just at the front.
  for (size_t p; (p = s.find("get_")) != std::string::npos;) s.erase(p, 4);
  bool in_word = false;
  for (char& ch : s) {
    // The character functions of <cctype> are undefined for negative values, which a plain char
    // may hold, hence the unsigned copy.
    const auto u = static_cast<unsigned char>(ch);
    if (std::isalpha(u)) {
      ch = static_cast<char>(in_word ? std::tolower(u) : std::toupper(u));
      in_word = true;
    } else {
      // A digit ends a word just as an underscore does: "week2day" would become "Week2Day".
      in_word = false;
    }
  }
  return s;
}

// The one place where output names are built. Fit, transform and export call it, so the names to
// drop match in all of them.
std::string output_name(const std::string& col, const std::string& func, const char* axis) {
  return col + utils::col_sep + func + utils::extra_prefix + axis;
}

}  // namespace

// The functions are resolved in the initializer list, so an unknown function is reported before
// the column names are looked at. f_desc_ starts as an empty list because fit dereferences it
// without a test.
DatePolarTransformer::DatePolarTransformer(const core::Value& dt_cols, const core::Value& funcs,
                                           std::vector<std::string> output_features_to_drop, bool copy)
    : copy_(copy), funcs_(func_names_of(funcs)) {
  input_feature_names_ = column_names_of(dt_cols);
  f_desc_ = std::vector<std::string>{};
  output_features_to_drop_ = std::move(output_features_to_drop);
}

std::shared_ptr<Transformer> DatePolarTransformer::make(const core::ValueMap& bound) {
  auto at = [&](const char* k) -> const core::Value& { return bound.at(core::Value(k)); };
  return std::make_shared<DatePolarTransformer>(
      at("dt_cols"), at("funcs"), list_of_strings(at("output_features_to_drop"), "output_features_to_drop"),
      at("copy").truthy());
}

const TransformerClassInfo& DatePolarTransformer::class_info() const {
  return transformer_class(kClassName);
}

std::optional<std::string> DatePolarTransformer::column_format(const std::string& col) const {
  // No entry and an entry holding none give the same answer, and the reader then infers the
  // format.
  const auto it = column_formats_.find(col);
  return it == column_formats_.end() ? std::nullopt : it->second;
}

DatePolarTransformer& DatePolarTransformer::fit(const framekit::Frame& X, const Target& /*y*/,
                                                const FitParams& /*fit_params*/) {
  std::vector<std::string> names;
  // Descriptions are read by position, so those of an earlier fit stay first.
  std::vector<std::string>& desc = *f_desc_;
  // Two columns with three functions give 12 names and 12 descriptions, x and y of a part side by
  // side.
  for (const std::string& c : *input_feature_names_) {
    for (const std::string& f : funcs_) {
      names.push_back(output_name(c, f, "x"));
      names.push_back(output_name(c, f, "y"));
      desc.push_back(pyformat(kPolarDescX, part_title(f), c));
      desc.push_back(pyformat(kPolarDescY, part_title(f), c));
    }
  }
  output_feature_names_ = std::move(names);
  // Formats of an earlier fit are dropped, so a column that gets no entry this time does not keep
  // a stale one.
  column_formats_.clear();
  for (const std::string& c : *input_feature_names_) {
    // A column absent from the training frame still has its output names from the loop above; it
    // gets no format and is later read by inference.
    if (!X.has_column(c)) continue;
    const framekit::Column& col = X.column(c);
    // Date-time columns hold stamps already, so there is no text layout to fix.
    if (col.stype() == framekit::SType::time64) continue;
    std::optional<std::string> fmt = probe_date_format(col);
    // The detector runs only when the probe finds nothing. Its own answer may be none too, and is
    // stored as such.
    column_formats_[c] = fmt ? std::move(fmt) : detect_date_format(col);
  }
  return *this;
}

framekit::Frame DatePolarTransformer::transform(const framekit::Frame& X, const Target& /*y*/,
                                                const FitParams& /*fit_params*/) {
  // The output names are set by fit and not by the constructor, so their presence marks a fitted
  // transformer.
  if (!output_feature_names_) throw ValueError(pyformat(kNotFittedYet, std::string(kClassName)));
  // Columns are shared and copied on write: the caller's frame is never
  // changed, whatever `copy` says.
  const framekit::Frame work = X.select(*input_feature_names_);
  const framekit::SType dtype = dtype_global();
  std::vector<framekit::Column> columns;
  std::vector<std::string> names;
  for (const std::string& c : *input_feature_names_) {
    // Read outside the function loop: parsing is the shared step, and the functions below work on
    // the same stamps.
    const Stamps stamps = read_date_column(c, work.column(c), column_format(c));
    for (const std::string& f : funcs_) {
      const CyclicPoints points = (*find_cyclic_part(f))(stamps);
      std::vector<double> xs, ys;
      xs.reserve(points.size());
      ys.reserve(points.size());
      // The points come as (x, y) pairs while a frame is stored by column, so they are split into
      // two vectors.
      for (const auto& [x, y] : points) {
        xs.push_back(x);
        ys.push_back(y);
      }
      // The coordinates are held as doubles and converted to the output precision at the end.
      columns.push_back(framekit::Column::from_vector(std::move(xs)).cast(dtype));
      names.push_back(output_name(c, f, "x"));
      columns.push_back(framekit::Column::from_vector(std::move(ys)).cast(dtype));
      names.push_back(output_name(c, f, "y"));
    }
  }
  framekit::Frame out(std::move(columns), std::move(names));
  // Dropped outputs are computed first and removed by name here, which keeps the loop above in
  // step with fit.
  out.delete_columns_if_present(dropped_names());
  return out;
}

vexo::VexoFrame DatePolarTransformer::write_to_vexo(vexo::VexoWriter& vexo,
                                                    const vexo::VexoFrame& iframe) const {
  if (!output_feature_names_) throw ValueError(pyformat(kNotFittedYet, std::string(kClassName)));
  using vexo::VexoType;
  vexo::VexoFrame out;
  for (const std::string& c : *input_feature_names_) {
    const vexo::VexoFrame one = iframe.select(c);
    std::optional<std::string> fmt = column_format(c);
    // Without a fitted format the writer is asked for the one it knows for this column.
    if (!fmt) fmt = vexo.get_datetime_format_str(one.get_column(0));
    const vexo::VexoFrame date = vexo_as_datetime(vexo, one, fmt);
    for (const std::string& f : funcs_) {
      const vexo::VexoFrame xy{vexo::VexoColumn(output_name(c, f, "x"), VexoType::FLOAT32),
                               vexo::VexoColumn(output_name(c, f, "y"), VexoType::FLOAT32)};
      // The op is given the part's own name, whereas the output columns carry the function name.
      vexo += vexo::make<vexo::VqT_DatePolar>(
          date, xy, {{core::Value("fn"), core::Value(std::string(find_cyclic_part(f)->part_name()))}});
      out.cbind(xy);
    }
  }
  out.drop(dropped_names());
  return out;
}

}  // namespace vennelcore::transformers
