#include "interp_backend/klime_vexo.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>

#include "vennelcore/core/errors.h"
#include "vennelcore/storage/files.h"
#include "vennelcore/storage/zip_writer.h"
#include "vennelcore/vexo/archive/save.h"
#include "vennelcore/vexo/base/writer.h"
#include "vennelcore/vexo/ops/aggregate_ops.h"
#include "vennelcore/vexo/ops/arithmetic_ops.h"
#include "vennelcore/vexo/ops/const_ops.h"
#include "vennelcore/vexo/ops/scaling_ops.h"
#include "vennelcore/vexo/ops/table_model_ops.h"

namespace interp_backend {

namespace fs = std::filesystem;
namespace vx = vennelcore::vexo;
using vennelcore::Value;
using vx::VexoColumn;
using vx::VexoFrame;
using vx::VexoType;

namespace {

// A name "model.ini" holds as a line of its own: no "=", no line break, not
// read as a comment or a section, no blanks the reader would trim.
bool ini_name(const std::string& n) {
  if (n.empty() || n == "model_pred") return false;
  if (n.find_first_of("=\r\n") != std::string::npos) return false;
  if (n[0] == '#' || n[0] == ';' || n[0] == '[') return false;
  return n.front() != ' ' && n.back() != ' ' && n.front() != '\t' && n.back() != '\t';
}

// Per cluster: the coefficients, the intercept and the cluster's number.
Value cluster_values(const KlimeResult& k, std::size_t c) {
  Value::List v;
  for (const double w : k.models[c].coef) v.emplace_back(w);
  v.emplace_back(k.models[c].intercept);
  v.emplace_back(static_cast<std::int64_t>(c));
  return Value::list(std::move(v));
}

}  // namespace

std::optional<std::string> klime_vexo_refusal(const KlimeVexoSpec& s) {
  if (s.inputs.empty()) return "no input";
  for (const auto& in : s.inputs) {
    if (!ini_name(in.name)) return "the column name '" + in.name + "' cannot be written into model.ini";
    if (s.tree_path_clusters && in.name == kTreePathColumn)
      return "the column name '" + in.name + "' is the name of the surrogate-tree path's input";
  }
  if (s.cluster_col && !ini_name(*s.cluster_col)) {
    return "the column name '" + *s.cluster_col + "' cannot be written into model.ini";
  }
  return std::nullopt;
}

void write_klime_vexo(const std::string& path, const KlimeVexoSpec& s) {
  const KlimeResult& k = *s.klime;
  const std::size_t F = s.columns.size();
  auto w = std::make_shared<vx::VexoWriter>();
  // An empty cell is a missing value, which the training means fill.
  w->set_na_values({""});
  VexoFrame input;
  for (const auto& in : s.inputs)
    input += VexoColumn(in.name, in.levels.empty() ? VexoType::FLOAT64 : VexoType::STR);
  // The cluster column is read once: as the input it is, when the linear
  // models take it too, else as an input of its own after theirs.
  std::size_t cluster_at = s.inputs.size();
  bool cluster_numeric = false;
  if (s.cluster_col) {
    for (std::size_t j = 0; j < s.inputs.size(); ++j)
      if (s.inputs[j].name == *s.cluster_col) cluster_at = j, cluster_numeric = s.inputs[j].levels.empty();
    if (cluster_at == s.inputs.size()) input += VexoColumn(*s.cluster_col, VexoType::STR);
  }
  w->add_frame(input, "input");

  // The linear models' columns: numbers with their missing values filled,
  // a categorical input's level indicators.
  VexoFrame filled;
  for (std::size_t j = 0; j < s.inputs.size(); ++j) {
    const LinearInput& in = s.inputs[j];
    if (in.levels.empty()) {
      const VexoColumn out(s.columns[in.first], VexoType::FLOAT64);
      *w += vx::make<vx::VqT_FillNa>(VexoFrame{input.get_column(j)}, VexoFrame{out},
                                     {{"repl", Value(s.fills[in.first])}});
      filled += out;
      continue;
    }
    VexoFrame ind;
    for (std::size_t l = 0; l < in.levels.size(); ++l)
      ind += VexoColumn(s.columns[in.first + l], VexoType::FLOAT64);
    Value::List pairs, zeros(in.levels.size(), Value(0.0));
    for (std::size_t l = 0; l < in.levels.size(); ++l) {
      Value::List one(in.levels.size(), Value(0.0));
      one[l] = Value(1.0);
      pairs.push_back(Value::list({Value::list({Value(in.levels[l])}), Value::list(std::move(one))}));
    }
    pairs.push_back(Value::list({Value::list({Value()}), Value::list(zeros)}));
    *w += vx::make<vx::VqT_Map>(VexoFrame{input.get_column(j)}, ind,
                                {{"map", Value::list(std::move(pairs))}, {"missing", Value::list(zeros)}});
    for (std::size_t l = 0; l < ind.size(); ++l) filled += ind.get_column(l);
  }

  // The cluster's coefficients, intercept and number, looked up by the
  // cluster's key.
  VexoFrame looked_up;
  for (const auto& f : s.columns) looked_up += VexoColumn("coef_" + f, VexoType::FLOAT64);
  const VexoColumn intercept("rc_Intercept", VexoType::FLOAT64);
  const VexoColumn cluster("cluster_klime", VexoType::INT32);
  looked_up += intercept;
  looked_up += cluster;
  Value::List pairs;
  if (s.cluster_col) {
    // A missing level has the cluster it had in training: its own when rows
    // of it were there, else cluster 0, as a level never seen has.
    const std::size_t named = std::min(k.models.size(), k.cluster_names.size());
    const bool missing_cluster = named > 0 && k.cluster_names[named - 1] == kMissingLevelCluster;
    for (std::size_t c = 0; c < named - (missing_cluster ? 1 : 0); ++c) {
      // A level of an input the linear models take by its number is that number.
      const std::optional<double> number = cluster_numeric ? number_in_text(k.cluster_names[c]) : std::nullopt;
      pairs.push_back(Value::list({Value::list({number ? Value(*number) : Value(k.cluster_names[c])}), cluster_values(k, c)}));
    }
    pairs.push_back(Value::list({Value::list({Value()}), cluster_values(k, missing_cluster ? named - 1 : 0)}));
    *w += vx::make<vx::VqT_Map>(VexoFrame{input.get_column(cluster_at)}, looked_up,
                                {{"map", Value::list(std::move(pairs))}, {"missing", cluster_values(k, 0)}});
  } else {
    VexoColumn label("kmeans_label", VexoType::INT32);
    if (k.kmeans_cols.empty() || k.centers.size() < 2) {
      *w += vx::make<vx::VqT_NewColumn>(VexoFrame{}, VexoFrame{label}, {{"fill_value", Value(std::int64_t{0})}});
    } else {
      VexoFrame z;
      Value::List centroids;
      for (std::size_t c = 0; c < k.kmeans_cols.size(); ++c) {
        const VexoColumn out("z_" + s.columns[k.kmeans_cols[c]], VexoType::FLOAT64);
        *w += vx::make<vx::VqT_Scale>(VexoFrame{filled.get_column(k.kmeans_cols[c])}, VexoFrame{out},
                                      {{"mean", Value(k.kmeans_mean[c])}, {"scale", Value(k.kmeans_sd[c])}});
        z += out;
      }
      for (const auto& centre : k.centers) {
        Value::List row;
        for (std::size_t c = 0; c < centre.size(); ++c) row.emplace_back((centre[c] - k.kmeans_mean[c]) / k.kmeans_sd[c]);
        centroids.push_back(Value::list(std::move(row)));
      }
      *w += vx::make<vx::VqT_KMeans>(z, VexoFrame{label},
                                     {{"k", Value(static_cast<std::int64_t>(k.centers.size()))},
                                      {"centroids", Value::list(std::move(centroids))},
                                      {"output", Value("labels")}});
    }
    for (std::size_t c = 0; c < k.models.size(); ++c) {
      pairs.push_back(Value::list({Value::list({Value(static_cast<std::int64_t>(c))}), cluster_values(k, c)}));
    }
    Value::List none(F + 2);
    *w += vx::make<vx::VqT_Map>(VexoFrame{label}, looked_up,
                                {{"map", Value::list(std::move(pairs))}, {"missing", Value::list(std::move(none))}});
  }

  // Per input its coefficients times its columns (a categorical input's
  // summed over its levels).
  VexoFrame codes;
  for (const auto& in : s.inputs) {
    const VexoColumn rc("rc_" + in.name, VexoType::FLOAT64);
    if (in.levels.empty()) {
      *w += vx::make<vx::VqT_BinaryOp>(VexoFrame{filled.get_column(in.first), looked_up.get_column(in.first)},
                                       VexoFrame{rc}, {{"op", Value("multiply")}});
      codes += rc;
      continue;
    }
    VexoFrame parts;
    for (std::size_t l = 0; l < in.levels.size(); ++l) {
      const VexoColumn part("rc_" + s.columns[in.first + l], VexoType::FLOAT64);
      *w += vx::make<vx::VqT_BinaryOp>(
          VexoFrame{filled.get_column(in.first + l), looked_up.get_column(in.first + l)}, VexoFrame{part},
          {{"op", Value("multiply")}});
      parts += part;
    }
    *w += vx::make<vx::VqT_Agg>(parts, VexoFrame{rc}, {{"op", Value("sum")}});
    codes += rc;
  }
  codes += intercept;
  const VexoColumn predict("predict_klime", VexoType::FLOAT64);
  *w += vx::make<vx::VqT_Agg>(codes, VexoFrame{predict}, {{"op", Value("sum")}});
  VexoFrame output = codes;
  output += cluster;
  output += predict;
  w->add_frame(output, "output");

  const std::string pipe_tmp = path + ".pipeline.part";
  // The same models give the same bytes: op uuids of a fixed sequence, and
  // every entry of the fixed ZIP epoch time.
  vx::save_pipeline_archive(*w, pipe_tmp, 0);
  const std::string pipeline = vennelcore::storage::read_file_bytes(pipe_tmp);
  fs::remove(pipe_tmp);
  std::string ini = "[columns]\n";
  for (const auto& in : s.inputs) ini += in.name + "\n";
  if (s.cluster_col && cluster_at == s.inputs.size()) ini += *s.cluster_col + "\n";
  ini += "model_pred\n";
  vennelcore::storage::ZipWriter zip(path);
  const vennelcore::storage::ZipMemberAttributes fixed_time{.mtime = 0};
  zip.add_bytes("model.ini", ini, fixed_time);
  zip.add_bytes("pipeline.vexo", pipeline, fixed_time);
  zip.close();
}

}  // namespace interp_backend
