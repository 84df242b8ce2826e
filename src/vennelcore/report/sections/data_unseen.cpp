// The data section's unseen categorical levels, computed when a template
// asks and kept per dataset and `top_n`; and the summary archive's entry of
// the training-data summary.
#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/report/loaders/dataset_loader.h"
#include "vennelcore/report/messages.h"
#include "vennelcore/report/sections/data_information.h"
#include "vennelcore/report/sections/helpers.h"
#include "vennelcore/report/tables/format_table.h"
#include "vennelcore/report/tables/report_table.h"
#include "vennelcore/storage/paths.h"

namespace vennelcore::report {

namespace {

// The first column of that name wins, and a missing one throws. The result refers into the frame,
// so the frame must outlive it.
const framekit::Column& column_named(const framekit::Frame& f, const std::string& name) {
  for (std::size_t j = 0; j < f.ncols(); ++j)
    if (f.names()[j] == name) return f.column(static_cast<std::int64_t>(j));
  throw KeyError(name);
}

// Both datasets share one cache, and the prefix keeps them apart: "validation_None" and
// "test_None" are separate entries, as are "test_5" and "test_10".
std::string cache_key(std::string_view prefix, const Value& top_n) {
  return std::string(prefix) + "_" + (top_n.is_null() ? std::string("None") : py_str(top_n));
}

}  // namespace

// For each column, collects the levels of the original frame and counts the rows of the new frame
// whose level is not among them. A column without unseen levels gets no entry, so the result can
// be an empty dict.
Value DataInformation::_unseen_values(const framekit::Frame& original_frame, const framekit::Frame& new_frame,
                                      const std::vector<std::string>& columns, const Value& top_n) const {
  ValueMap out;
  for (const auto& c : columns) {
    // Missing values are no level.
    std::set<std::string> seen;
    // Levels are compared by their text, not by their typed value.
    for (const auto& s : column_named(original_frame, c).to_scalars())
      if (!s.is_na()) seen.insert(s.to_string());
    // Unseen levels in the order of their text, with their counts.
    std::map<std::string, std::pair<Value, std::int64_t>> unseen;
    for (const auto& s : column_named(new_frame, c).to_scalars()) {
      if (s.is_na()) continue;
      const std::string k = s.to_string();
      if (seen.contains(k)) continue;
      // The first sighting stores the value with a count of 0 and the increment makes it 1. Later
      // sightings find the entry and only raise its count.
      ++unseen.try_emplace(k, scalar_value(s), 0).first->second.second;
    }
    if (unseen.empty()) continue;
    std::vector<std::pair<Value, std::int64_t>> rows;
    for (auto& [k, vc] : unseen) rows.push_back(vc);
    // A stable sort by falling count keeps the text order among equals: a with 2, b with 2 and c
    // with 5 come out as c, a, b.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    // A null or zero `top_n` keeps every row. 3 cuts five rows to the first three, and a negative
    // number is raised to 0, which leaves a table without rows.
    if (!top_n.is_null() && top_n.as_int() != 0 &&
        static_cast<std::size_t>(std::max<std::int64_t>(0, top_n.as_int())) < rows.size())
      rows.resize(static_cast<std::size_t>(std::max<std::int64_t>(0, top_n.as_int())));
    std::vector<Value> values, freqs;
    for (auto& [v, n] : rows) {
      values.push_back(v);
      freqs.emplace_back(n);
    }
    out.set(Value(c), format_table(ReportTable({{"Value", values}, {"Frequency", freqs}}), _output_type));
  }
  return Value::dict(std::move(out));
}

// Answers from the cache when the key is known. A dataset that was not given yields null, and that
// null is cached as well.
Value DataInformation::_get_unseen_categoricals(const records::RecordPtr& new_dataset, const std::string& key,
                                                const Value& top_n) const {
  if (const Value* hit = _unseen_categorical_values.find(Value(key))) return *hit;
  Value result;
  if (new_dataset) {
    std::vector<std::string> names;
    for (const auto& col : field_records(*_train_data, "columns", "DatasetColumn")) {
      // The columns come from the training data: those whose statistics are flagged non-numeric.
      // One without statistics is passed over, and one that the new frame lacks makes
      // `column_named` throw.
      const auto stats = field_record(*col, "stats", "DatasetColumnStats");
      if (stats && !stats->get("is_numeric").truthy()) names.push_back(py_str(col->get("name")));
    }
    const std::string base = storage::get_absolute_path(".", _tmp_dir, storage::PathSource::own).value();
    const framekit::Frame train = open_dataset_frame(*_train_data, base);
    const framekit::Frame fresh = open_dataset_frame(*new_dataset, base);
    result = _unseen_values(train, fresh, names, top_n);
  }
  // Stored only after the computation has succeeded, so a call that threw is tried afresh the next
  // time.
  _unseen_categorical_values.set(Value(key), result);
  return result;
}

Value DataInformation::get_unseen_validation_categoricals(const Value& top_n) const {
  return _get_unseen_categoricals(_valid_data, cache_key("validation", top_n), top_n);
}

Value DataInformation::get_unseen_test_categoricals(const Value& top_n) const {
  return _get_unseen_categoricals(_test_data, cache_key("test", top_n), top_n);
}

// Adds the file under `name` unless the archive already has such an entry, which is then kept as
// it is. A missing archive is created by ZIP_CREATE, and a `path` that is no regular file is
// skipped without an error.
void add_to_archive_once(const std::string& archive, const std::string& path, const std::string& name) {
  int err = 0;
  zip_t* z = zip_open(archive.c_str(), ZIP_CREATE, &err);
  if (!z) {
    // Without a handle there is nothing to ask for the error, so the text is built from the code
    // alone. It is copied into `why` before `zip_error_fini` releases it.
    zip_error_t e;
    zip_error_init_with_code(&e, err);
    const std::string why = zip_error_strerror(&e);
    zip_error_fini(&e);
    throw OSError(pyformat(msg::kArchiveOpenFailed, archive, why));
  }
  // The message belongs to the handle and must be copied before `zip_discard` frees it. The
  // discard is needed after a failed `zip_close` too, because libzip then leaves the archive open.
  // This lambda always throws, so no step after a call to it runs.
  const auto fail = [&](const std::string& what) {
    const std::string why = zip_strerror(z);
    zip_discard(z);
    throw OSError(pyformat(msg::kArchiveFailed, name, archive, what, why));
  };
  if (std::filesystem::is_regular_file(path) && zip_name_locate(z, name.c_str(), 0) < 0) {
    // Start 0 and length -1 take the whole file. libzip reads it only at `zip_close`, so the file
    // must still be there at that point.
    zip_source_t* src = zip_source_file(z, path.c_str(), 0, -1);
    if (!src) fail("source");
    const zip_int64_t at = zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8);
    if (at < 0) {
      // A successful add hands the source over to the archive. After a failed one it still belongs
      // to the caller and is freed here before the archive is discarded.
      zip_source_free(src);
      fail("add");
    }
    if (zip_set_file_compression(z, static_cast<zip_uint64_t>(at), ZIP_CM_STORE, 0) < 0) fail("store");
  }
  // libzip writes the archive to a temporary beside it and renames it over.
  if (zip_close(z) < 0) fail("close");
}

}  // namespace vennelcore::report
