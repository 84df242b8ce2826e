// The interval map op: bins one numeric column by increasing breakpoints
// (right-closed: x falls into the first bin with x <= breakpoint) and gives
// each bin a row of output values, then a row for x above every breakpoint
// and a row for a missing x.
#include <cmath>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/vexo/archive/table_entry.h"
#include "vennelcore/vexo/base/checks.h"
#include "vennelcore/vexo/messages.h"
#include "vennelcore/vexo/ops/op_util.h"
#include "vennelcore/vexo/ops/table_ops.h"

namespace vennelcore::vexo::table_ops {

using core::Value;

namespace {

// a < b for two numbers as the host compares them (NaN compares false).
bool less(const Value& a, const Value& b) {
  if (a.is_integral() && b.is_integral()) {
    auto i = [](const Value& v) { return v.is_bool() ? std::int64_t{v.as_bool()} : v.as_int(); };
    return i(a) < i(b);
  }
  auto d = [](const Value& v) {
    return v.is_double() ? v.as_double() : v.is_bool() ? double(v.as_bool()) : double(v.as_int());
  };
  return d(a) < d(b);
}

}  // namespace

void validate_interval_map(const VexoFrame& iframe, const VexoFrame& oframe, core::ValueMap& params) {
  check(iframe.size() == 1);
  check(oframe.size() >= 1);
  const std::size_t m = oframe.size();
  const PyType ipytype = iframe.get_column(0).pytype();
  const Value opytypes = oputil::kinds_of(oframe);
  check(ipytype == PyType::Int || ipytype == PyType::Float);
  const Value breakpoints = take(params, "breakpoints");
  const Value values = take(params, "values");
  check(breakpoints.is_list(), kIntervalNotNumericList, {breakpoints});
  check(values.is_list());
  const auto& bps = breakpoints.as_list();
  check(values.size() == bps.size() + 2);
  for (const auto& b : bps)
    if (!is_instance(b, ipytype))
      check(false, kIntervalInvalidType, {breakpoints, oputil::kind_value(ipytype)});
  for (const auto& row : values.as_list()) check(row.is_sequence() && row.size() == m);
  for (const auto& row : values.as_list())
    for (std::size_t j = 0; j < m; ++j) {
      const Value& e = row.as_sequence()[j];
      check(e.is_null() || is_instance(e, oframe.get_column(j).pytype()), kIntervalInvalidValues,
            {values, opytypes});
    }
  for (std::size_t i = 0; i + 1 < bps.size(); ++i) check(less(bps[i], bps[i + 1]));
}

void interval_map_toprotobuf(const VexoFrame& iframe, const VexoFrame& oframe, const core::ValueMap& params,
                             vexopb::Transform& pb_tran, PipelineArchive& ziph, BaseDir base_dir) {
  oputil::check_base_dir(base_dir);
  pb_tran.add_inputs(iframe.names().at(0));
  for (const auto& name : oframe.names()) pb_tran.add_outputs(name);
  const std::string uuid = ziph.op_uuid();
  auto& op = *pb_tran.mutable_interval_map_op();

  const std::string bp_path = oputil::entry_path(base_dir, table_entry_name("interval-breakpoint", uuid));
  const VexoColumn& in = iframe.get_column(0);
  Table bps = start_table(*op.mutable_breakpoint(), bp_path, in.type(), in.typestr(), kUnknownBreakPointType,
                          TableKinds::Numeric);
  for (const auto& b : oputil::walk(params.at(Value("breakpoints")))) bps.append(b, false);
  write_table(ziph, bp_path, bps);

  std::vector<Table> columns;
  for (std::size_t i = 0; i < oframe.size(); ++i) {
    const VexoColumn& c = oframe.get_column(i);
    const std::string path = oputil::entry_path(base_dir, table_entry_name("interval-map-val", uuid, i));
    columns.push_back(
        start_table(*op.add_values(), path, c.type(), c.typestr(), kUnknownValueType, TableKinds::Numeric));
  }
  for (const auto& row : oputil::walk(params.at(Value("values")))) {
    const auto entries = oputil::walk(row);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (i >= columns.size()) throw IndexError(std::string(kListIndex));
      columns[i].append(entries[i]);
    }
  }
  for (std::size_t i = 0; i < columns.size(); ++i)
    write_table(ziph, op.values(static_cast<int>(i)).file_name(), columns[i]);
}

}  // namespace vennelcore::vexo::table_ops
