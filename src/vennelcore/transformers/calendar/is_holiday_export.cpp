// The scoring-pipeline form of the holiday flag: the time column decoded
// (labels) or read as date-times (text with "None" and "" missing), its year
// and day of year looked up in the holiday table, and rows without a match
// filled with 0. The pipeline returns the lookup's key columns, year and
// doy, then the flag.
#include "vennelcore/core/errors.h"
#include "vennelcore/transformers/base/vexo_steps.h"
#include "vennelcore/transformers/base/vexo_table.h"
#include "vennelcore/transformers/calendar/is_holiday.h"
#include "vennelcore/transformers/dates/dates.h"
#include "vennelcore/vexo/ops/const_ops.h"
#include "vennelcore/vexo/ops/date_ops.h"
#include "vennelcore/vexo/ops/table_model_ops.h"

namespace vennelcore::transformers {

vexo::VexoFrame IsHolidayTransformer::write_to_vexo(vexo::VexoWriter& vexo,
                                                    const vexo::VexoFrame& iframe) const {
  using vexo::VexoColumn;
  using vexo::VexoFrame;
  using vexo::VexoType;
  const VexoFrame one = iframe.select(time_column_);
  const VexoType type = one.get_column(0).type();
  VexoFrame date;
  if (type == VexoType::INT32 || type == VexoType::INT64) {
    const auto dec =
        dtlabel_encoder_.is_null() ? nullptr : dtlabel_encoder_.as_object<DatetimeLabelDecoder>();
    if (dec == nullptr) throw AttributeError("'NoneType' object has no attribute 'write_inverse_to_vexo'");
    date = dec->write_inverse_to_vexo(vexo, one);
  } else {
    std::optional<std::string> fmt = datetime_format_;
    if (!fmt) fmt = vexo.get_datetime_format_str(one.get_column(0));
    date = vexo_as_datetime(vexo, one, fmt);
  }
  const VexoColumn year("year", VexoType::INT64), doy("doy", VexoType::INT64);
  vexo += vexo::make<vexo::VqT_Datepart>(date, VexoFrame{year}, {{core::Value("fn"), core::Value("year")}});
  vexo +=
      vexo::make<vexo::VqT_Datepart>(date, VexoFrame{doy}, {{core::Value("fn"), core::Value("dayofyear")}});
  const VexoFrame keys{year, doy};

  framekit::Frame table = memo();
  table.set_column(output_name(), framekit::Column::make_const(framekit::Scalar(std::int64_t{1}),
                                                               table.nrows(), framekit::SType::int64));
  const VexoColumn found(output_name(), VexoType::INT64);
  vexo += vexo::make<vexo::VqT_Map>(
      keys, VexoFrame{found},
      {{"map", map_pairs(table, keys, false)}, {"missing", core::Value::list({core::Value::none()})}});
  const VexoColumn flag(output_name(), VexoType::INT64);
  vexo += vexo::make<vexo::VqT_FillNa>(VexoFrame{found}, VexoFrame{flag}, {{"repl", std::int64_t{0}}});
  // The keys and the flag, also when the flag is listed for dropping: the
  // union takes every column of the frame.
  return VexoFrame{year, doy, flag};
}

}  // namespace vennelcore::transformers
