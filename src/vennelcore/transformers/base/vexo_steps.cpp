/*
 * Appends preprocessing steps to a scoring pipeline: casts, date parsing, mean filling, scaling
 * and L2 normalising. Each function takes a frame that describes typed columns, adds the
 * operations leading from them to new columns, and returns the resulting frame for the next step
 * to read. No row data is processed here; fitted numbers such as means are written into the
 * operations as attributes.
 */
#include "vennelcore/transformers/base/vexo_steps.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "vennelcore/core/errors.h"
#include "vennelcore/vexo/base/transformer.h"
#include "vennelcore/vexo/ops/cast_op.h"
#include "vennelcore/vexo/ops/const_ops.h"
#include "vennelcore/vexo/ops/scaling_ops.h"
#include "vennelcore/vexo/ops/table_model_ops.h"

namespace vennelcore::transformers {

using vexo::VexoColumn;
using vexo::VexoFrame;
using vexo::VexoType;

VexoFrame vexo_cast(vexo::VexoWriter& vexo, const VexoFrame& in, VexoType to, std::optional<VexoType> keep) {
  VexoFrame out;
  for (const VexoColumn& c : in) {
    // Such a column needs no operation and is handed on as it is. With `to` FLOAT64 and `keep`
    // FLOAT32, a STR column is cast while a FLOAT32 one passes through.
    if (c.type() == to || (keep && c.type() == *keep)) {
      out += c;
      continue;
    }
    const VexoFrame cast{VexoColumn(c.name(), to)};
    vexo += vexo::make<vexo::VqT_AsType>(
        VexoFrame{c}, cast, {{core::Value("type"), core::Value(std::string(vexo::typestr(to)))}});
    out.cbind(cast);
  }
  return out;
}

VexoFrame vexo_as_datetime(vexo::VexoWriter& vexo, const VexoFrame& one, const std::optional<std::string>& format) {
  // The code below reads column 0 only, so a second column would be lost silently.
  VZ_ASSERT(one.size() == 1, "");
  VexoFrame date = one;
  const VexoType type = date.get_column(0).type();
  if (type == VexoType::DATETIME64) return date;
  if (type == VexoType::STR) {
    const VexoFrame cleaned = date.duplicate();
    // The listed texts, "None" among them, are mapped to none ahead of the cast, so that they
    // reach it as missing values and not as text to parse.
    vexo += vexo::make<vexo::VqT_Replace>(
        date, cleaned,
        {{core::Value("map"), core::Value::list({core::Value::list({core::Value("None"), core::Value::none()}),
                                                 core::Value::list({core::Value(""), core::Value::none()})})}});
    date = cleaned;
  } else {
    // Other types go through text first, so that the one cast below, with its format, serves them
    // as well.
    date = vexo_cast(vexo, date, VexoType::STR);
  }
  // The writer keeps the format of every text column a cast reads, as the
  // saved pipeline records it beside the cast.
  if (format) vexo.set_datetime_format_str(date.get_column(0), *format);
  const VexoFrame stamps{VexoColumn(date.get_column(0).name(), VexoType::DATETIME64)};
  vexo += vexo::make<vexo::VqT_AsType>(
      date, stamps,
      {{core::Value("type"), core::Value("datetime64")},
       {core::Value("format"), format ? core::Value(*format) : core::Value::none()}});
  return stamps;
}

VexoFrame vexo_mean_impute(vexo::VexoWriter& vexo, const VexoFrame& in,
                           const std::vector<double>& statistics) {
  VZ_ASSERT(statistics.size() == in.size(), "");
  // float32 columns stay float32 only when every column is: the steps after
  // the fill (scaling, k-means) need one column type.
  const bool all_float32 = std::all_of(in.begin(), in.end(), [](const VexoColumn& c) { return c.type() == VexoType::FLOAT32; });
  // vexo_cast keeps the number and order of the columns, so statistics[j] still belongs to column
  // j afterwards.
  const VexoFrame cast = all_float32 ? in : vexo_cast(vexo, in, VexoType::FLOAT64);
  VexoFrame out;
  for (std::size_t j = 0; j < cast.size(); ++j) {
    // A column whose statistic is NaN has no fill value and is left out of the result: statistics
    // 1.5, NaN, 3 return columns 0 and 2. A caller that scales next must pass means and scales for
    // the remaining columns only, since vexo_standard_scale asserts equal sizes.
    if (std::isnan(statistics[j])) continue;
    const VexoFrame col{cast.get_column(j)};
    const VexoFrame filled = col.duplicate();
    // The fill value is converted to the type of the column it goes into, which may be float32 or
    // float64 at this point.
    const core::Value repl = vexo::convert(core::Value(statistics[j]), filled.get_column(0).pytype());
    vexo += vexo::make<vexo::VqT_FillNa>(col, filled, {{core::Value("repl"), repl}});
    out.cbind(filled);
  }
  return out;
}

VexoFrame vexo_standard_scale(vexo::VexoWriter& vexo, const VexoFrame& in, const std::vector<double>& mean,
                              const std::vector<double>& scale) {
  VZ_ASSERT(mean.size() == in.size() && scale.size() == in.size(), "");
  VexoFrame out;
  for (std::size_t j = 0; j < in.size(); ++j) {
    // The output is FLOAT64 whatever the input type, and each column gets its own operation
    // because its mean and scale are its own.
    const VexoFrame scaled{VexoColumn(in.get_column(j).name(), VexoType::FLOAT64)};
    vexo += vexo::make<vexo::VqT_Scale>(
        VexoFrame{in.get_column(j)}, scaled,
        {{core::Value("mean"), core::Value(mean[j])}, {core::Value("scale"), core::Value(scale[j])}});
    out.cbind(scaled);
  }
  return out;
}

VexoFrame vexo_l2_normalize(vexo::VexoWriter& vexo, const VexoFrame& in) {
  const VexoFrame cast = vexo_cast(vexo, in, VexoType::FLOAT64);
  const VexoFrame out = cast.duplicate();
  // One operation covers the whole frame, unlike the scaling above, because the norm of a row
  // spans its columns: a row 3, 4 has norm 5 and becomes 0.6, 0.8.
  vexo += vexo::make<vexo::VqT_Normalize>(cast, out, {{core::Value("norm"), core::Value("l2")}});
  return out;
}

}  // namespace vennelcore::transformers
