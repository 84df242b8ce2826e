// The matrix-product op: output j is the sum over i of matrix[j][i] times
// input i; the n x m matrix is one table entry, row after row.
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

void validate_matrix_product(const VexoFrame& iframe, const VexoFrame& oframe, core::ValueMap& params) {
  const std::size_t m = iframe.size(), n = oframe.size();
  check(m >= 1 && n >= 1);
  const VexoType etype = iframe.get_column(0).type();
  check(iframe.get_column(0).pytype() == PyType::Float);
  const Value etext = oputil::printed_as(core::py_repr_string(typestr(etype)));
  for (const auto& c : iframe)
    if (c.type() != etype) check(false, kMatrixInputType, {etext, oputil::printed_as(iframe.repr())});
  for (const auto& c : oframe)
    if (c.type() != etype) check(false, kMatrixOutputType, {etext, oputil::printed_as(oframe.repr())});
  const Value matrix = take(params, "matrix");
  const auto rows = oputil::walk(matrix);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Value& row = rows[i];
    const auto i64 = static_cast<std::int64_t>(i);
    if (!row.is_sequence() && !row.is_dict() && !row.is_string())
      check(false, kMatrixRowNotSequence, {i64, row.type_name(), core::py_str(row)});
    if (!row.is_list() || row.size() != m)
      check(false, kMatrixRow,
            {i64, row.type_name(), core::py_str(row), static_cast<std::int64_t>(row.size())});
  }
  check(matrix.is_list() && rows.size() == n);
  for (const auto& row : rows)
    for (const auto& x : row.as_list()) check(x.is_double());
}

void matrix_product_toprotobuf(const VexoFrame& iframe, const VexoFrame& oframe, const core::ValueMap& params,
                               vexopb::Transform& pb_tran, PipelineArchive& ziph, BaseDir base_dir) {
  oputil::check_base_dir(base_dir);
  const std::string uuid = ziph.op_uuid();
  for (const auto& name : iframe.names()) pb_tran.add_inputs(name);
  for (const auto& name : oframe.names()) pb_tran.add_outputs(name);
  auto& ref = *pb_tran.mutable_matrix_product_op()->mutable_matrix_data();
  const std::string path = oputil::entry_path(base_dir, "matrix-" + uuid);
  Table matrix =
      start_table(ref, path, iframe.get_column(0).type(), "", kMatrixUnknownType, TableKinds::Real);
  for (const auto& row : oputil::walk(params.at(Value("matrix"))))
    for (const auto& x : oputil::walk(row)) matrix.append(x, false);
  write_table(ziph, path, matrix);
}

}  // namespace vennelcore::vexo::table_ops
