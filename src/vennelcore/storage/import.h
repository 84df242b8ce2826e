#pragma once
// Import of one user data file into a framekit frame, whatever its kind:
// delimited text (plain, or in .zip, .gz, .bz2, .xz), ARFF, binary frame
// files; Parquet and Feather are recognised but cannot be read by this build.
// Readers are tried in a fixed order, every failed method is recorded, and
// when nothing works the caller gets an InvalidDataError holding the
// parse-failure report (with the file's head masked).

#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "framekit/frame/frame.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/logging/helpers.h"

namespace vennelcore::storage {

using ProgressFn = std::function<void(double)>;

// How lines of delimited text with fewer fields than the header are read.
struct ShortLines {
  // Empty: their missing fields are missing values. Otherwise the data set
  // they belong to ("validation", "test"): a short line is an
  // InvalidDataError naming that set, the file and the line.
  std::string refused_in;
};

framekit::Frame import_to_dt(const std::string& train_data, const logging::LoggerArg& logger = nullptr,
                             const ProgressFn& on_update = {}, const ShortLines& short_lines = {});

// The report for a failed import: a banner naming the file, the failed
// methods and the accepted extensions, the error's kind and text (marked as
// user data, so the anonymised log masks it), and the first lines of the
// file masked. When the head cannot be read, that error is raised in the
// report's place (and so reaches the caller of a failed import).
InvalidDataError anonymize_parse_exception(const std::string& train_data,
                                           const std::vector<std::string>& failed_parse_methods,
                                           const std::exception& e);

// The settings that hold lists of texts, as lists whatever form they are
// stored in (a list, a Python literal text, or comma-separated text).
std::vector<std::string> setting_text_list(const std::string& key);

}  // namespace vennelcore::storage
