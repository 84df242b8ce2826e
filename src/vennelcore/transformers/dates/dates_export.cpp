// The scoring-pipeline form of the date-part features: the time column
// decoded when the transformer decodes it, every column read as date-times
// with its fitted format, one Datepart op per part, and the parts cast to the
// engine's precision.
#include <algorithm>

#include "vennelcore/core/errors.h"
#include "vennelcore/transformers/base/vexo_steps.h"
#include "vennelcore/transformers/base/vexo_table.h"
#include "vennelcore/transformers/dates/dates.h"
#include "vennelcore/utils/separators.h"
#include "vennelcore/vexo/ops/date_ops.h"

namespace vennelcore::transformers {

namespace {

// "get_year" runs as the Datepart function "year".
std::string part_fn(std::string f) {
  for (std::size_t at = f.find("get_"); at != std::string::npos; at = f.find("get_")) f.erase(at, 4);
  return f;
}

}  // namespace

vexo::VexoFrame DatesTransformer::write_to_vexo(vexo::VexoWriter& vexo, const vexo::VexoFrame& iframe) const {
  vexo::VexoFrame in = iframe;
  if (auto dec = dtlabel_encoder_.is_null() ? nullptr : dtlabel_encoder_.as_object<DatetimeLabelDecoder>()) {
    const std::string tc = dec->time_column();
    if (std::find(input_feature_names_->begin(), input_feature_names_->end(), tc) != input_feature_names_->end()) {
      in = iframe.shallowcopy();
      const vexo::VexoFrame decoded = dec->write_inverse_to_vexo(vexo, in);
      VZ_ASSERT(decoded.size() == 1, "");
      in.set_column(tc, decoded.get_column(0));
    }
  }
  vexo::VexoFrame out;
  for (const std::string& c : cols_) {
    const vexo::VexoFrame one = in.select(c);
    std::optional<std::string> fmt = column_format(c);
    if (!fmt) fmt = vexo.get_datetime_format_str(one.get_column(0));
    const vexo::VexoFrame date = vexo_as_datetime(vexo, one, fmt);
    for (const std::string& f : funcs_) {
      const vexo::VexoFrame part{vexo::VexoColumn(c + utils::col_sep + f, vexo::VexoType::INT64)};
      vexo += vexo::make<vexo::VqT_Datepart>(date, part, {{core::Value("fn"), core::Value(part_fn(f))}});
      out.cbind(part);
    }
  }
  out.drop(dropped_names());
  return as_precision(vexo, out);
}

}  // namespace vennelcore::transformers
