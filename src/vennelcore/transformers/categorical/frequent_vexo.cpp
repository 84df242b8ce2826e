// The frequency encoding in the scoring pipeline: the key columns as text
// (missing values as "nan", or as a text of their own where training holds
// a real "nan") looked up in the fitted count table.
#include <charconv>
#include <cmath>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/metrics/working.h"
#include "vennelcore/transformers/categorical/frequent.h"
#include "vennelcore/vexo/ops/const_ops.h"
#include "vennelcore/vexo/ops/steps.h"

namespace vennelcore::transformers {

namespace {

constexpr std::string_view kMissingText = "nan";
// The missing-value text of a key column whose training values hold the
// text "nan" itself: it keeps the two categories apart, as transform does.
constexpr std::string_view kMissingTextTaken = "__VAZ__NA__";

// A table key as the runtime's cast to text writes the scored value: Python's
// str() of the value in its column type, `missing` for a missing one.
std::string key_text(const framekit::Column& col, std::size_t i, std::string_view missing) {
  if (col.is_na(i)) return std::string(missing);
  const framekit::Scalar s = col.get(i);
  switch (col.stype()) {
    case framekit::SType::bool8:
      return s.as_bool() ? "True" : "False";
    case framekit::SType::float32: {
      // The shortest digits of the single-precision value.
      char buf[32];
      const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<float>(s.as_double()));
      double d = 0;
      std::from_chars(buf, r.ptr, d);
      return core::py_float_repr(d);
    }
    case framekit::SType::float64:
      return core::py_float_repr(s.as_double());
    default:
      return s.is_str() ? s.as_string() : std::to_string(s.as_int());
  }
}

}  // namespace

vexo::VexoFrame FrequentTransformer::write_to_vexo(vexo::VexoWriter& vexo,
                                                   const vexo::VexoFrame& iframe) const {
  const std::vector<std::string>& keys = input_feature_names_.value();
  const std::string name = get_name();
  const framekit::Frame* table = nullptr;
  for (const auto& [key, t] : categories_frequencies_)
    if (key == name) table = &t;
  if (!table) throw KeyError(core::py_repr(core::Value(name)));

  std::vector<std::string_view> missing(keys.size(), kMissingText);
  for (std::size_t j = 0; j < keys.size(); ++j) {
    const framekit::Column& col = table->column(static_cast<int64_t>(j));
    for (std::size_t i = 0; i < table->nrows(); ++i) {
      if (!col.is_na(i) && key_text(col, i, kMissingText) == kMissingText) missing[j] = kMissingTextTaken;
    }
  }
  vexo::VexoFrame filled;
  const vexo::VexoFrame key_cols = iframe.select(keys);
  for (std::size_t j = 0; j < keys.size(); ++j) {
    const vexo::VexoFrame text =
        vexo::AsType(vexo::VexoType::STR).write_to_vexo(vexo, vexo::VexoFrame{key_cols.get_column(j)});
    const vexo::VexoFrame dup = text.duplicate();
    vexo += vexo::make<vexo::VqT_FillNa>(text, dup, {{"repl", core::Value(std::string(missing[j]))}});
    filled.cbind(dup);
  }

  const framekit::Column& counts = table->column(std::string(kCntName));
  std::vector<vexo::MergeTransformer::Row> rows;
  for (std::size_t i = 0; i < table->nrows(); ++i) {
    vexo::MergeTransformer::Row r;
    for (std::size_t j = 0; j < keys.size(); ++j)
      r.key.emplace_back(key_text(table->column(static_cast<int64_t>(j)), i, missing[j]));
    r.values.push_back(norm_ ? core::Value(counts.get(i).as_double()) : core::Value(counts.get(i).as_int()));
    rows.push_back(std::move(r));
  }
  const vexo::VexoType type = norm_ ? vexo::typemap(counts.stype()) : vexo::VexoType::INT64;
  const vexo::MergeTransformer merge(
      keys, {name}, {type}, std::move(rows),
      core::Value::list({norm_ ? core::Value(0.0) : core::Value(std::int64_t{0})}));
  vexo::VexoFrame out = merge.write_to_vexo(vexo, filled).select(name);
  VZ_ASSERT(out.names() == std::vector<std::string>{name}, "");
  out.drop(dropped_names());
  return vexo::AsType::global_float().write_to_vexo(vexo, out);
}

}  // namespace vennelcore::transformers
