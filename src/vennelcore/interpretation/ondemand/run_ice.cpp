#include "vennelcore/interpretation/ondemand/run_ice.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "framekit/csv/csv_reader.h"
#include "framekit/frame/frame.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pyjson.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/interpretation/column_names.h"
#include "vennelcore/interpretation/ondemand/frame_service.h"
#include "vennelcore/interpretation/ondemand/messages.h"
#include "vennelcore/logging/funnels.h"
#include "vennelcore/storage/files.h"
#include "vennelcore/storage/frame_helpers.h"
#include "vennelcore/storage/frames.h"
#include "vennelcore/storage/paths.h"

namespace vennelcore::interpretation {

namespace fs = std::filesystem;
namespace msg = ondemand_msg;

namespace {

struct Feature {
  std::string name;
  Value bins;  // a list, as read
};

std::vector<Feature> read_pdp(const std::string& tmp_dir) {
  const std::string path = storage::join_path(tmp_dir, "pdp.json");
  std::error_code ec;
  if (!fs::exists(path, ec)) throw FileNotFoundError(core::pyformat(msg::kIcePdpMissing, path));
  const Value pdp = core::parse_py_json(storage::read_file_bytes(path));
  // Read as the layout has it: a member, entry or element it lacks fails
  // with the lookup's own error.
  const Value& cols = pdp.get(Value("cols"));
  const Value& data = pdp.get(Value("partial_dependence_data"));
  std::vector<Feature> out;
  const auto n = static_cast<std::int64_t>(cols.size());
  for (std::int64_t i = 0; i < n; ++i) {
    const Value& bins = data.at(i).get(Value("data")).at(0);
    const Value& name = cols.at(i);
    if (!bins.is_list()) throw TypeError("'" + bins.type_name() + "' object is not iterable");
    if (!name.is_string()) throw KeyError(core::py_repr(name));
    out.push_back({name.as_string(), bins});
  }
  return out;
}

framekit::Scalar to_scalar(const Value& v) {
  if (v.is_null()) return {};
  if (v.is_bool()) return framekit::Scalar(v.as_bool());
  if (v.is_int()) return framekit::Scalar(v.as_int());
  if (v.is_double()) return framekit::Scalar(v.as_double());
  if (v.is_string()) return framekit::Scalar(v.as_string());
  return framekit::Scalar(core::py_str(v));
}

// A bin of a categorical feature names its level as text; a level of a
// numeric column is scored as the number it names.
framekit::Scalar bin_scalar(const Value& bin, const framekit::Column& column) {
  const bool numeric = column.ltype() == framekit::LType::int_ || column.ltype() == framekit::LType::real ||
                       column.ltype() == framekit::LType::bool_;
  if (bin.is_string() && numeric) {
    const std::string& text = bin.as_string();
    try {
      std::size_t used = 0;
      const double d = std::stod(text, &used);
      if (used == text.size()) {
        if (column.ltype() == framekit::LType::real || d != std::floor(d)) return framekit::Scalar(d);
        return framekit::Scalar(static_cast<std::int64_t>(d));
      }
    } catch (const std::exception&) {
    }
  }
  return to_scalar(bin);
}

Value prediction(const framekit::Scalar& s) {
  if (s.is_na()) return Value(std::nan(""));
  if (s.is_bool()) return Value(s.as_bool());
  if (s.is_int()) return Value(s.as_int());
  if (s.is_real()) return Value(s.as_double());
  return Value(s.to_string());
}

}  // namespace

std::string run_ice(User& user, std::int64_t row_offset, const std::optional<std::string>& lumex_job_key) {
  const LumexJobContext job = read_lumex_job_context(user.data(), lumex_job_key.value_or("None"));
  const framekit::Frame orig = storage::open_dt(job.lumex_training_path);
  if (row_offset < 0 || row_offset >= static_cast<std::int64_t>(orig.nrows())) return std::string(msg::kNull);
  const framekit::Frame row = orig.rows(framekit::Slice{.start = row_offset, .stop = row_offset + 1});
  const std::vector<Feature> features = read_pdp(job.tmp_dir);

  // One row per feature and bin: the row with that feature's cell set.
  std::vector<std::vector<framekit::Scalar>> cells(row.ncols());
  std::size_t nscored = 0;
  for (const Feature& f : features) {
    const std::size_t target = engine_column_index(row, f.name);
    for (const Value& bin : f.bins.as_list()) {
      for (std::size_t j = 0; j < row.ncols(); ++j) cells[j].push_back(j == target ? bin_scalar(bin, row.column(j)) : row.column(j).get(0));
      ++nscored;
    }
  }
  std::vector<framekit::Column> cols;
  for (std::size_t j = 0; j < row.ncols(); ++j) {
    // A column keeps the row's type unless a bin value needs another.
    try {
      cols.push_back(framekit::Column::from_scalars(cells[j], row.column(j).stype()));
    } catch (const std::exception&) {
      cols.push_back(framekit::Column::from_scalars(cells[j]));
    }
  }
  // The two files go only once the answer is made: a failed call leaves
  // them in the interpretation directory.
  const std::string ice_file = storage::join_path(job.tmp_dir, "ice_score-" + logging::uuid4_text() + ".csv");
  storage::write_datacsv(framekit::Frame(std::move(cols), row.names()), ice_file);

  const Value reply = user.process_proxy().post_vexoscore_proxy(job.tmp_dir + "/", "ice " + ice_file);
  // The reply's members as the proxy's contract has them; one it lacks is
  // the lookup's own error.
  const Value& error = reply.get(Value("error"));
  if (error.truthy()) {
    const Value& message = error.get(Value("message"));
    throw Exception(std::string(msg::kIceFailed) + (message.is_string() ? message.as_string() : core::py_str(message)));
  }
  const std::string& result = reply.get(Value("result")).as_string();
  const std::string output_file = storage::absolute_path(storage::join_path(job.tmp_dir, result));
  if (!storage::is_within(output_file, job.tmp_dir) || output_file == job.tmp_dir)
    throw ValueError(core::pyformat(msg::kIceResultPath, result, job.tmp_dir));
  const framekit::Frame res = framekit::read_csv(output_file);
  // Rows are taken by position; rows past the scored ones are not read, and
  // too few would leave the last features short of predictions.
  if (res.ncols() == 0 || res.nrows() < nscored)
    throw ValueError(core::pyformat(msg::kIceShortResult, output_file, static_cast<std::int64_t>(res.nrows()),
                                    static_cast<std::int64_t>(nscored)));
  Value::List answer;
  std::size_t start = 0;
  for (const Feature& f : features) {
    Value::List preds;
    for (std::size_t k = 0; k < f.bins.as_list().size(); ++k) preds.push_back(prediction(res.column(0).get(start + k)));
    start += f.bins.as_list().size();
    answer.push_back(Value::dict({{Value("data"), Value::list({f.bins, Value::list(std::move(preds))})},
                                  {Value("column_name"), Value(f.name)}}));
  }
  fs::remove(ice_file);
  fs::remove(output_file);
  return core::py_json_dumps(Value::list(std::move(answer)));
}

}  // namespace vennelcore::interpretation
