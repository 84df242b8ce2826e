/*
 * Writes a CSV of made-up input rows for a stored training schema. The targets are left out, a
 * whole vector of values is drawn for one column after another from a single generator, and the
 * rows are then assembled from those vectors. The schema's column order therefore decides which
 * random numbers a column gets. The file is written in one call at the end, so a failed draw
 * leaves it untouched.
 */
#include "vennelcore/scoring/sample.h"

#include <filesystem>

#include "vennelcore/core/pytext.h"
#include "vennelcore/core/rng_python.h"
#include "vennelcore/scoring/schema.h"
#include "vennelcore/scoring/scoring_samples.h"
#include "vennelcore/storage/files.h"

namespace vennelcore::scoring {

namespace {

// Inner quotes are doubled and the whole is wrapped: a"b becomes "a""b".
std::string csv_field(const std::string& text, const std::string& sep) {
  if (text.find(sep) == std::string::npos && text.find_first_of("\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

}  // namespace

void build_data_sample(const std::string& schema_path, const std::string& vexo_dest_dir,
                       const std::string& file_name, int nrows, const std::string& sep, std::int64_t seed) {
  core::PyRandom rng(seed);
  const TrainingSchema schema = read_training_schema(schema_path);
  // Pointers into `schema.columns`, so `schema` must stay alive and unchanged while they are used.
  std::vector<const SchemaColumn*> cols;
  for (const auto& c : schema.columns)
    if (!schema.is_target(c.name)) cols.push_back(&c);
  // `drawn[j][i]` is the value of column j in row i.
  std::vector<std::vector<std::string>> drawn;
  for (const SchemaColumn* c : cols) {
    std::vector<std::string> values;
    for (const Value& v : make_data_samples(nrows, *c, rng)) values.push_back(core::py_str(v));
    drawn.push_back(std::move(values));
  }
  std::string text;
  for (std::size_t j = 0; j < cols.size(); ++j) text += (j ? sep : "") + csv_field(cols[j]->raw_name, sep);
  // Rows come from the columns: a schema of the target alone gives the
  // (empty) header and no rows.
  if (cols.empty()) nrows = 0;
  for (int i = 0; i < nrows; ++i) {
    text += '\n';
    for (std::size_t j = 0; j < cols.size(); ++j)
      text += (j ? sep : "") + csv_field(drawn[j][static_cast<std::size_t>(i)], sep);
  }
  storage::write_file_replace((std::filesystem::path(vexo_dest_dir) / file_name).string(), text);
}

}  // namespace vennelcore::scoring
