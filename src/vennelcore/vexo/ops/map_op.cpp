// The map op: a left outer join of a lookup table onto the rows, one key
// table per input column and one value and one missing table per output
// column. Keys are written as given, in order: where keys repeat, the
// runtime takes the first pair, as the in-process lookups do.
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/vexo/archive/table_entry.h"
#include "vennelcore/vexo/base/checks.h"
#include "vennelcore/vexo/messages.h"
#include "vennelcore/vexo/ops/op_util.h"
#include "vennelcore/vexo/ops/table_ops.h"

namespace vennelcore::vexo::table_ops {

using core::Value;

namespace {

// A pair of `map` split into its two items, as unpacking it does.
std::pair<Value, Value> unpack_pair(const Value& pair) {
  const auto items = oputil::walk(pair);
  if (items.size() > 2) throw ValueError(std::string(kUnpackTooMany));
  if (items.size() < 2) throw ValueError(pyformat(kUnpackTooFew, static_cast<std::int64_t>(items.size())));
  return {items[0], items[1]};
}

}  // namespace

void validate_map(const VexoFrame& iframe, const VexoFrame& oframe, core::ValueMap& params) {
  const std::size_t n = iframe.size(), m = oframe.size();
  check(n > 0 && m > 0);
  const Value itypes = oputil::kinds_of(iframe), otypes = oputil::kinds_of(oframe);
  const Value map = take(params, "map");
  const Value missing = take(params, "missing");

  for (const auto& row : oputil::walk(map)) {
    check(row.is_sequence());
    check(row.size() == 2);
    const Value& key = row.as_sequence()[0];
    const Value& value = row.as_sequence()[1];
    check(key.is_sequence() && key.size() == n, kMapWrongKey, {key});
    check(value.is_sequence() && value.size() == m);
    for (std::size_t i = 0; i < n; ++i) {
      const Value& e = key.as_sequence()[i];
      if (e.is_null() || is_instance(e, iframe.get_column(i).pytype())) continue;
      core::Value::List types;
      for (const auto& x : key.as_sequence()) types.push_back(oputil::type_of(x));
      check(false, pyformat(kMapTypeMismatch, Value::list(std::move(types)), itypes));
    }
    for (std::size_t j = 0; j < m; ++j) {
      const Value& e = value.as_sequence()[j];
      check(e.is_null() || is_instance(e, oframe.get_column(j).pytype()), kMapTypeMismatch, {value, otypes});
    }
  }
  check(missing.is_list(), kMapMissingNotList, {missing});
  check(missing.size() == m);
  for (std::size_t j = 0; j < m; ++j) {
    const Value& e = missing.as_list()[j];
    check(e.is_null() || is_instance(e, oframe.get_column(j).pytype()), kMapTypeMismatch, {missing, otypes});
  }
}

void map_toprotobuf(const VexoFrame& iframe, const VexoFrame& oframe, const core::ValueMap& params,
                    vexopb::Transform& pb_tran, PipelineArchive& ziph, BaseDir base_dir) {
  oputil::check_base_dir(base_dir);
  const std::string uuid = ziph.op_uuid();
  auto& op = *pb_tran.mutable_map_op();
  for (const auto& name : iframe.names()) pb_tran.add_inputs(name);
  for (const auto& name : oframe.names()) pb_tran.add_outputs(name);

  std::vector<Table> key_list, val_list, missing_list;
  for (std::size_t i = 0; i < iframe.size(); ++i) {
    const VexoColumn& c = iframe.get_column(i);
    const std::string path = oputil::entry_path(base_dir, table_entry_name("map-key", uuid, i));
    key_list.push_back(start_table(*op.add_key(), path, c.type(), c.typestr(), kUnknownKeyType));
  }
  for (std::size_t i = 0; i < oframe.size(); ++i) {
    const VexoColumn& c = oframe.get_column(i);
    const std::string val_path = oputil::entry_path(base_dir, table_entry_name("map-val", uuid, i));
    const std::string missing_path = oputil::entry_path(base_dir, table_entry_name("map-missing", uuid, i));
    vexopb::TableRef& val_ref = *op.add_value();
    vexopb::TableRef& missing_ref = *op.add_missing();
    missing_ref.set_file_name(missing_path);
    val_list.push_back(start_table(val_ref, val_path, c.type(), c.typestr(), kUnknownValueType));
    missing_list.push_back(start_table(missing_ref, missing_path, c.type(), c.typestr(), kUnknownValueType));
  }

  for (const auto& pair : oputil::walk(params.at(Value("map")))) {
    const auto [key, value] = unpack_pair(pair);
    const auto keys = oputil::walk(key);
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (i >= key_list.size()) throw IndexError(std::string(kListIndex));
      key_list[i].append(keys[i]);
    }
    const auto values = oputil::walk(value);
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (i >= val_list.size()) throw IndexError(std::string(kListIndex));
      val_list[i].append(values[i]);
    }
  }
  for (std::size_t i = 0; i < key_list.size(); ++i)
    write_table(ziph, op.key(static_cast<int>(i)).file_name(), key_list[i]);
  for (std::size_t i = 0; i < val_list.size(); ++i)
    write_table(ziph, op.value(static_cast<int>(i)).file_name(), val_list[i]);
  const auto missing = oputil::walk(params.at(Value("missing")));
  for (std::size_t i = 0; i < missing.size(); ++i) {
    if (i >= missing_list.size()) throw IndexError(std::string(kListIndex));
    missing_list[i].append(missing[i]);
    write_table(ziph, op.missing(static_cast<int>(i)).file_name(), missing_list[i]);
  }
}

}  // namespace vennelcore::vexo::table_ops
