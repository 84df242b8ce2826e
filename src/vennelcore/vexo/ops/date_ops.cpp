#include "vennelcore/vexo/ops/date_ops.h"

#include "vennelcore/core/pytext.h"
#include "vennelcore/vexo/base/checks.h"
#include "vennelcore/vexo/messages.h"
#include "vennelcore/vexo/pipeline.pb.h"

namespace vennelcore::vexo {

namespace {

struct PartRow {
  std::string_view fn;
  vexopb::DatepartType type;
};

constexpr PartRow kParts[] = {
    {.fn = "year", .type = vexopb::YEAR},         {.fn = "quarter", .type = vexopb::QUARTER},
    {.fn = "month", .type = vexopb::MONTH},       {.fn = "week", .type = vexopb::WEEK},
    {.fn = "weekday", .type = vexopb::WEEKDAY},   {.fn = "day", .type = vexopb::DAY},
    {.fn = "dayofyear", .type = vexopb::DAYOFYEAR}, {.fn = "hour", .type = vexopb::HOUR},
    {.fn = "minute", .type = vexopb::MINUTE},     {.fn = "second", .type = vexopb::SECOND},
};

constexpr std::string_view kPolarFns[] = {"hour_in_day",     "minute_in_hour", "day_in_month", "day_in_year",
                                          "quarter_in_year", "month_in_year",  "week_in_year", "weekday_in_week"};

const PartRow* find_part(const Value& fn) {
  if (!fn.is_string()) return nullptr;
  for (const auto& r : kParts)
    if (r.fn == fn.as_string()) return &r;
  return nullptr;
}

}  // namespace

void VqT_Datepart::validate_parameters(const VexoFrame& iframe, const VexoFrame& oframe, ValueMap& params) const {
  check(iframe.size() == 1 && oframe.size() == 1);
  check(iframe.get_column(0).typestr() == "datetime64");
  check(oframe.get_column(0).pytype() == PyType::Int);
  Value fn = take(params, "fn");
  check(find_part(fn) != nullptr);
  VexoTransformer::validate_parameters(iframe, oframe, params);
}

void VqT_Datepart::toprotobuf(vexopb::Transform& pb_tran, PipelineArchive&, std::string_view) const {
  pb_tran.add_inputs(iframe().get_column(0).name());
  pb_tran.add_outputs(oframe().get_column(0).name());
  const Value& fn = param(params(), "fn");
  const PartRow* part = find_part(fn);
  check(part != nullptr, std::string(kUnknownFunction) + py_str(fn));
  pb_tran.mutable_datepart_op()->set_type(part->type);
}

void VqT_DatePolar::validate_parameters(const VexoFrame& iframe, const VexoFrame& oframe, ValueMap& params) const {
  check(iframe.size() == 1 && oframe.size() == 2);
  check(iframe.get_column(0).typestr() == "datetime64");
  check(oframe.get_column(0).typestr() == "float32" && oframe.get_column(1).typestr() == "float32");
  Value fn = take(params, "fn");
  bool known = false;
  for (auto f : kPolarFns) known = known || (fn.is_string() && fn.as_string() == f);
  check(known);
  VexoTransformer::validate_parameters(iframe, oframe, params);
}

void VqT_DatePolar::toprotobuf(vexopb::Transform&, PipelineArchive&, std::string_view) const {
  check(false, kDatepolarNotImplemented);
}

}  // namespace vennelcore::vexo
