// The replace op: values of one column equal to a key become the key's
// value; every other value passes unchanged. Pairs are written as given, in
// order: where keys repeat, the runtime takes the first pair.
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/vexo/archive/table_entry.h"
#include "vennelcore/vexo/base/checks.h"
#include "vennelcore/vexo/messages.h"
#include "vennelcore/vexo/ops/op_util.h"
#include "vennelcore/vexo/ops/table_ops.h"

namespace vennelcore::vexo::table_ops {

using core::Value;

// One `pytype` serves keys and replacements alike because both columns must have the same type. An
// empty map passes, as the loop then has nothing to refuse.
void validate_replace(const VexoFrame& iframe, const VexoFrame& oframe, core::ValueMap& params) {
  check(iframe.size() == 1);
  check(oframe.size() == 1);
  check(iframe.get_column(0).type() == oframe.get_column(0).type());
  const PyType pytype = iframe.get_column(0).pytype();
  const Value map = take(params, "map");
  check(map.is_sequence());
  for (const auto& pair : map.as_sequence()) {
    check(pair.is_sequence());
    check(pair.size() == 2);
    const Value& key = pair.as_sequence()[0];
    const Value& value = pair.as_sequence()[1];
    // Null is let through on both sides, so in a float column the pairs (null, 0.0) and (0.0,
    // null) are both accepted. The outer test means the message values are built just for a
    // failing pair.
    if (!key.is_null() && !is_instance(key, pytype))
      check(false, kReplaceKeyMismatch, {oputil::type_of(key), oputil::kind_value(pytype)});
    if (!value.is_null() && !is_instance(value, pytype))
      check(false, kReplaceValueMismatch, {oputil::type_of(value), oputil::kind_value(pytype)});
  }
}

void replace_toprotobuf(const VexoFrame& iframe, const VexoFrame& oframe, const core::ValueMap& params,
                        vexopb::Transform& pb_tran, PipelineArchive& ziph, BaseDir base_dir) {
  // Comes first so that a bad folder is refused before the record gets names or the archive is
  // asked for an id.
  oputil::check_base_dir(base_dir);
  pb_tran.add_inputs(iframe.names().at(0));
  pb_tran.add_outputs(oframe.names().at(0));
  // One id goes into both table names and ties them together; the replace-key and replace-val
  // prefixes keep the entries apart.
  const std::string replace_uuid = ziph.op_uuid();
  auto& op = *pb_tran.mutable_replace_op();
  const VexoColumn& in = iframe.get_column(0);
  const VexoColumn& out = oframe.get_column(0);
  const std::string key_path = oputil::entry_path(base_dir, table_entry_name("replace-key", replace_uuid));
  Table keys = start_table(*op.mutable_key(), key_path, in.type(), in.typestr(), kUnknownKeyType);
  const std::string val_path = oputil::entry_path(base_dir, table_entry_name("replace-val", replace_uuid));
  Table values = start_table(*op.mutable_value(), val_path, out.type(), out.typestr(), kUnknownValueType);
  // The tables are matched by row number, so each pass appends to both: the pair (0.0, inf) puts
  // 0.0 in the keys and inf at the same row of the values.
  for (const auto& pair : oputil::walk(params.at(Value("map")))) {
    const auto items = oputil::walk(pair);
    // Guards the two reads below; a pair with fewer than two items throws before its key is
    // appended.
    if (items.size() < 2) throw IndexError(std::string(kTupleIndex));
    keys.append(items[0]);
    values.append(items[1]);
  }
  // Both tables are complete before either is written, so an error in the loop leaves neither half
  // in the archive.
  write_table(ziph, key_path, keys);
  write_table(ziph, val_path, values);
}

}  // namespace vennelcore::vexo::table_ops
