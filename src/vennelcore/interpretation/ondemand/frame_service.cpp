/*
 * Answers a request for rows of a stored frame with JSON text. The job's records are read first
 * and yield the paths and flags; the frame name then selects a file, and the row count and the
 * qiroframe_idx column decide between a window by position, a lookup by index value and a
 * computation on demand. Multiclass Shapley rows take an extra step that splits them by class
 * label. Errors in the records are thrown, while a frame that cannot be found or opened gives an
 * empty JSON object.
 */
#include "vennelcore/interpretation/ondemand/frame_service.h"

#include <cmath>
#include <filesystem>
#include <vector>

#include "framekit/file/frame_file.h"
#include "framekit/frame/frame.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/interpretation/ondemand/messages.h"
#include "vennelcore/interpretation/ondemand/multinomial_split.h"
#include "vennelcore/interpretation/ondemand/ondemand_rows.h"
#include "vennelcore/storage/frames.h"
#include "vennelcore/storage/paths.h"

namespace vennelcore::interpretation {

namespace fs = std::filesystem;
namespace msg = ondemand_msg;

namespace {

// Matched against the requested row number in lookups, and left out when the feature columns are
// counted.
constexpr std::string_view kIdx = "qiroframe_idx";

// The rows whose qiroframe_idx equals `value`, in frame order.
framekit::Frame lookup_rows(const framekit::Frame& f, std::int64_t value) {
  const framekit::Column& idx = f.column(kIdx);
  std::vector<std::int64_t> hits;
  for (std::size_t i = 0; i < f.nrows(); ++i) {
    const framekit::Scalar s = idx.get(i);
    // Compared as doubles, so an index stored as 7 or as 7.0 matches the request 7. Missing and
    // non-numeric cells are passed over, and duplicates are all returned.
    if (!s.is_na() && s.is_numeric() && s.as_double() == static_cast<double>(value))
      hits.push_back(static_cast<std::int64_t>(i));
  }
  return f.rows(std::span<const std::int64_t>(hits));
}

// Only the window's rows are read from the file: the cost of a request
// follows its answer, not the stored frame.
framekit::Frame window(const std::string& fpath, std::int64_t offset, std::int64_t num_rows) {
  // The last argument is an end position, not a count: offset 100 with 50 rows passes 100 and 150.
  return framekit::open_frame_file_rows(fpath, offset, offset + num_rows);
}

// Works out the number of features per label, n, from the column count and hands it to the split.
// The layout must have n + 1 columns per label, so 3 labels and 12 columns besides the index give
// (12 - 3) / 3 = 3, while 13 columns give 10 / 3 and are refused.
std::string multinomial_answer(const LumexJobContext& job, const framekit::Frame& rows) {
  if (!job.model) throw ValueError(std::string(msg::kNoLabels));
  const Value& labels = job.model->get("labels");
  if (!labels.is_sequence()) throw ValueError(std::string(msg::kNoLabels));
  const auto L = static_cast<double>(labels.as_sequence().size());
  double C = static_cast<double>(rows.ncols());
  if (rows.has_column(kIdx)) C -= 1;
  // Tested explicitly because a floating-point division by zero would yield infinity instead of an
  // error, and infinity would pass the whole-number test below.
  if (L == 0) throw ZeroDivisionError(std::string(msg::kFloatDivision));
  const double n = (C - L) / L;
  if (n != std::floor(n)) throw ValueError(std::string(msg::kFeatureCount));
  return split_frame_multinomial(labels, rows, n);
}

}  // namespace

std::string record_text(const records::RecordPtr& r, std::string_view field) {
  // Null becomes "", so callers test for an empty string to learn that a field is not set; numbers
  // and other values get their Python text form.
  const Value& v = r->get(field);
  return v.is_null() ? std::string() : v.is_string() ? v.as_string() : core::py_str(v);
}

bool is_plain_frame_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// Follows the records from the interpretation to its parameters, then to the model if one is
// named, and last to the dataset. A missing entity or a path outside the data directory throws, so
// a returned context has its paths resolved.
LumexJobContext read_lumex_job_context(DataStore& data, const std::string& key) {
  LumexJobContext c;
  c.lumex_job_key = key;
  const std::string base = data.data_directory();
  c.interpretation = job_entity(data.read("interpretation", key), "Interpretation", "interpretation", key);
  c.parameters = records::read_record(c.interpretation->get("parameters"), "InterpretParameters");
  c.tmp_dir = confined_record_path(record_text(c.interpretation, "tmp_dir"), base, "tmp_dir", "interpretation", key);
  c.use_raw_features = c.parameters->get("use_raw_features").truthy();
  const Value& qbin_cols = c.parameters->get("qbin_cols");
  const Value& qbin_count = c.parameters->get("qbin_count");
  // Either setting is enough: a non-empty column list or a count above 0.
  c.qtile_bool = (qbin_cols.is_sequence() && !qbin_cols.as_sequence().empty()) ||
                 (qbin_count.is_number() && qbin_count.as_double() > 0);
  c.vaz_model_key = record_text(c.parameters, "vaz_model_key");
  std::string dataset_key;
  // Without a model key c.model stays null, which multinomial_answer tests before it reads the
  // labels.
  if (!c.vaz_model_key.empty()) {
    c.model = job_entity(data.read("model", c.vaz_model_key), "Model", "model", c.vaz_model_key);
    dataset_key = record_text(records::read_record(c.model->get("parameters"), "ModelParameters"), "dataset_key");
  }
  // An experiment whose record names no training dataset of its own (our
  // experiments record none) is interpreted on the rows the interpretation
  // itself recorded, as an interpretation without an experiment is.
  if (dataset_key.empty()) dataset_key = record_text(c.parameters, "dataset_key");
  const auto dataset = job_entity(data.read("dataset", dataset_key), "Dataset", "dataset", dataset_key);
  const std::string bin = confined_record_path(record_text(dataset, "bin_file_path"), base, "bin_file_path",
                                               "dataset", dataset_key);
  // With a model and without raw features the training rows are train_munged.bin in the
  // interpretation directory, otherwise the dataset's own file. The comparison with bin below
  // tests for that second case; without a model it holds by construction, and an empty
  // prediction_col decides.
  c.lumex_training_path =
      (!c.vaz_model_key.empty() && !c.use_raw_features) ? storage::join_path(c.tmp_dir, "train_munged.bin") : bin;
  // A fitted model's interpretation records no prediction column.
  c.models_read_engine_names =
      c.lumex_training_path == bin &&
      (!c.vaz_model_key.empty() || record_text(c.parameters, "prediction_col").empty());
  return c;
}

std::optional<std::string> get_lumex_frame_data(User& user, const std::optional<std::string>& frame_name,
                                                std::int64_t row_offset, std::int64_t num_rows,
                                                const std::optional<std::string>& lumex_job_key) {
  // Read before the frame name is looked at, so a bad job key fails even when the name is bad as
  // well.
  const LumexJobContext job = read_lumex_job_context(user.data(), lumex_job_key.value_or("None"));
  if (!frame_name) throw TypeError(std::string(msg::kFrameNameNone));
  const std::string& name = *frame_name;
  // Has to come before the path is joined: a name with "/" or ".." could otherwise lead out of the
  // interpretation directory.
  if (!is_plain_frame_name(name)) return std::string(msg::kEmptyFrame);
  std::string fpath = storage::join_path(job.tmp_dir, name);
  // This name is an alias: it is served from the binned copy when quantile binning is set,
  // otherwise from the training rows, which may lie outside tmp_dir.
  if (name == "orig_train.bin")
    fpath = job.qtile_bool ? storage::join_path(job.tmp_dir, "qtile_train.bin") : job.lumex_training_path;
  // The error_code form makes a file system error count as "not a file" instead of throwing.
  std::error_code ec;
  if (!fs::is_regular_file(fpath, ec)) return std::string(msg::kEmptyFrame);
  framekit::Frame dt;
  try {
    dt = storage::open_dt(fpath);
  } catch (const std::exception&) {
    return std::string(msg::kEmptyFrame);
  }

  if (name == "klime_frame.bin") {
    const framekit::Frame train = storage::open_dt(job.lumex_training_path);
    // Fewer rows than the training data means the frame holds a sample, so a position says nothing
    // about the row's identity and row_offset is looked up as an index value. With 1000 rows
    // stored for 50000, a request for row 42000 is looked up and, if absent, computed. num_rows
    // plays no part in this branch.
    if (dt.nrows() < train.nrows()) {
      const framekit::Frame found = lookup_rows(dt, row_offset);
      if (found.nrows() > 0) return split_json(found, found.nrows());
      return ondemand_klime_row(user, job, row_offset);
    }
    // The frame covers the training rows, so positions can be used directly.
    const framekit::Frame w = window(fpath, row_offset, num_rows);
    return split_json(w, w.nrows());
  }
  // Single rows are found by index value; requests for more rows go to the window at the end,
  // which reads by position.
  if (dt.has_column(kIdx) && num_rows == 1) {
    framekit::Frame found = lookup_rows(dt, row_offset);
    if (found.nrows() > 0) {
      // The index served the lookup and is removed from the answer; the K-LIME branch above leaves
      // it in.
      found.delete_column(kIdx);
      if (name == "shapley.multiclass.bin") return multinomial_answer(job, found);
      return split_json(found, found.nrows());
    }
    return answer_ondemand_row(user, name, row_offset, job);
  }
  // A window of a frame with an index keeps that column, which is why multinomial_answer subtracts
  // it from its count.
  const framekit::Frame w = window(fpath, row_offset, num_rows);
  if (name == "shapley.multiclass.bin") return multinomial_answer(job, w);
  return split_json(w, w.nrows());
}

}  // namespace vennelcore::interpretation
