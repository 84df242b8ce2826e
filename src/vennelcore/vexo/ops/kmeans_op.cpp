// The k-means op: the label of the nearest centroid, or the distance to
// each, with the k x n centroids as one table entry, centroid after centroid.
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/vexo/archive/table_entry.h"
#include "vennelcore/vexo/base/checks.h"
#include "vennelcore/vexo/messages.h"
#include "vennelcore/vexo/ops/op_util.h"
#include "vennelcore/vexo/ops/table_ops.h"

namespace vennelcore::vexo::table_ops {

using core::Value;

void validate_kmeans(const VexoFrame& iframe, const VexoFrame& oframe, core::ValueMap& params) {
  const Value k = take(params, "k");
  check(k.is_integral(), kKMeansKNotInteger, {oputil::type_of(k)});
  check((k.is_bool() ? (k.as_bool() ? 1 : 0) : k.as_int()) > 0);
  const std::size_t n = iframe.size();
  check(n > 0);
  const VexoType itype = iframe.get_column(0).type();
  check(is_float_type(itype));
  for (const auto& c : iframe) check(c.type() == itype);

  const Value output = take(params, "output");
  const bool labels = output == Value("labels");
  check(labels || output == Value("distances"));
  const auto kn = static_cast<std::size_t>(k.is_bool() ? 1 : k.as_int());
  if (!labels) {
    check(oframe.size() == kn);
    for (const auto& c : oframe) check(c.type() == itype);
  } else {
    check(oframe.size() == 1);
    check(oframe.get_column(0).typestr() == "int32");
  }

  const Value centroids = take(params, "centroids");
  check(centroids.is_list());
  const auto& rows = centroids.as_list();
  for (const auto& row : rows) check(row.is_list());
  for (const auto& row : rows)
    for (const auto& x : row.as_list()) check(x.is_double());
  check(rows.size() == kn);
  for (const auto& row : rows) check(row.size() == n);
}

void kmeans_toprotobuf(const VexoFrame& iframe, const VexoFrame& oframe, const core::ValueMap& params,
                       vexopb::Transform& pb_tran, PipelineArchive& ziph, BaseDir base_dir) {
  oputil::check_base_dir(base_dir);
  const std::string kmeans_uuid = ziph.op_uuid();
  for (const auto& name : iframe.names()) pb_tran.add_inputs(name);
  for (const auto& name : oframe.names()) pb_tran.add_outputs(name);
  auto& op = *pb_tran.mutable_kmeans_op();
  op.set_k(int32_field(params.at(Value("k"))));
  op.set_type(params.at(Value("output")) == Value("labels") ? vexopb::LABEL : vexopb::DISTANCE);

  const std::string path = oputil::entry_path(base_dir, table_entry_name("kmeans-centroid", kmeans_uuid));
  Table centroids = start_table(*op.mutable_centroids(), path, iframe.get_column(0).type(), "",
                                kKMeansUnknownType, TableKinds::Real);
  for (const auto& row : oputil::walk(params.at(Value("centroids"))))
    for (const auto& x : oputil::walk(row)) centroids.append(x, false);
  write_table(ziph, path, centroids);
}

}  // namespace vennelcore::vexo::table_ops
