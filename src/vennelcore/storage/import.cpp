#include "vennelcore/storage/import.h"

#include <magic.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>
#include <optional>

#include <fmt/format.h>

#include "framekit/csv_reader.h"
#include "framekit/pandas_compat.h"
#include "framekit/thread_pool.h"
#include "vennelcore/config/config.h"
#include "vennelcore/config/load_time.h"
#include "vennelcore/core/literal.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/logging/anonymize.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/storage/arff.h"
#include "vennelcore/storage/frames.h"
#include "vennelcore/storage/import_summary.h"
#include "vennelcore/storage/remove.h"

namespace vennelcore::storage {

namespace {

const std::string kStars(112, '*');

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string base_name(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

Value text_list(const std::vector<std::string>& items) {
  Value::List v;
  for (const auto& s : items) v.emplace_back(s);
  return Value::list(std::move(v));
}

// The file-type description libmagic gives for the content.
std::string magic_description(const std::string& path) {
  std::unique_ptr<magic_set, decltype(&magic_close)> cookie(magic_open(MAGIC_ERROR), &magic_close);
  if (!cookie) throw OSError("libmagic: cannot start the file-type detector");
  if (magic_load(cookie.get(), nullptr) != 0) {
    throw OSError(
        fmt::format("libmagic: {}", magic_error(cookie.get()) ? magic_error(cookie.get()) : "no database"));
  }
  const char* d = magic_file(cookie.get(), path.c_str());
  if (!d)
    throw OSError(fmt::format("libmagic: {}", magic_error(cookie.get()) ? magic_error(cookie.get()) : path));
  return d;
}

bool is_parquet_description(const std::string& description) {
  const std::string d = lower(description);
  return d.starts_with("par") || d.find("parquet") != std::string::npos;
}

[[noreturn]] void unreadable_kind(std::string_view kind) {
  throw NotImplementedError(fmt::format(
      "{} files cannot be read by this build; convert the data to one of the supported formats: {}", kind,
      py_repr(text_list(setting_text_list("supported_file_types")))));
}

bool is_report(const std::exception& e) {
  auto* ide = dynamic_cast<const InvalidDataError*>(&e);
  return ide && ide->message().starts_with("\n" + kStars);
}

std::string error_kind(const std::exception& e) {
  if (auto* err = dynamic_cast<const Error*>(&e)) return err->kind();
  return record_of(e).kind;
}

// A private directory for the temporary CSV of an ARFF import: no other
// import (of this or another experiment) can name the same file.
std::string make_private_dir() {
  std::string base = config::initialized() ? config::load_time().temporary_files_path : std::string();
  if (base.empty() || !std::filesystem::is_directory(base))
    base = std::filesystem::temp_directory_path().string();
  std::string templ = config::join_data_path(base, "arff_import_XXXXXX");
  if (::mkdtemp(templ.data()) == nullptr) {
    throw OSError(fmt::format("[Errno {}] cannot create a temporary directory in '{}'", errno, base));
  }
  return templ;
}

class Importer {
 public:
  Importer(const std::string& train_data, const logging::LoggerArg& logger, const ProgressFn& on_update)
      : path_(train_data), logger_(logger), on_update_(on_update) {}

  framekit::Frame run() {
    try {
      return steps();
    } catch (const std::exception& e) {
      throw anonymize_parse_exception(path_, failed_, e);
    }
  }

 private:
  framekit::Frame steps() {
    const std::string base = base_name(path_);
    const std::string lbase = lower(base);

    // Parquet, by content.
    try {
      if (is_parquet_description(magic_description(path_))) {
        try {
          unreadable_kind("Parquet");
        } catch (const std::exception& e) {
          failed_.push_back("parquet");
          logging::loggerdata(
              logger_, fmt::format("Failed to ingest binary file with Parquet: {}", py_str_of_error(e)));
        }
      }
    } catch (const std::exception&) {
      failed_.push_back("parquet");
    }

    // Feather, by name (exact case); a failure ends the import.
    if (base.ends_with(".feather")) {
      try {
        unreadable_kind("Feather");
      } catch (const std::exception& e) {
        failed_.push_back("feather");
        logging::loggerdata(logger_,
                            fmt::format("Failed to ingest binary file with Feather: {}", py_str_of_error(e)));
        throw;
      }
    }

    if (lbase.ends_with(".arff")) return import_arff();

    const bool text_only = lbase.ends_with(".csv") || lbase.ends_with(".zip") || lbase.ends_with(".bz2") ||
                           lbase.ends_with(".gz");
    if (!text_only) {
      try {
        framekit::Frame f = open_dt(path_);
        logging::loggerdebug(logger_, "Successfully imported framekit binary file.");
        return f;
      } catch (const std::exception&) {
        failed_.push_back("framekit");
      }
    }

    std::optional<framekit::Frame> frame = read_text();
    if (!frame) frame = read_lenient();
    log_load_summary(logger_, *frame);
    return *frame;
  }

  framekit::Frame import_arff() {
    std::string dir;
    std::string csv;
    try {
      dir = make_private_dir();
      csv = config::join_data_path(dir, "data.csv");
      arff_to_csv(path_, csv);
      framekit::Frame f = import_to_dt(csv, logger_);
      remove(dir);
      return f;
    } catch (const std::exception& e) {
      failed_.push_back("arff");
      logging::loggerdata(logger_, fmt::format("Failed to import file with ARFF: {}", py_str_of_error(e)));
      if (!dir.empty()) remove(dir);
      throw;
    }
  }

  framekit::CsvOptions csv_options() const {
    framekit::CsvOptions o;
    o.na_strings = setting_text_list("missing_values");
    o.fill = true;
    o.verbose = config::initialized() && config::load_time().fread_verbose;
    if (logger_.logger()) {
      // The reader's own messages may quote the data: DATA level only.
      auto anon = std::make_shared<logging::AnonymizedLogger>(logger_);
      o.logger = [anon](const std::string& m) { anon->info(m); };
    }
    if (on_update_) o.progress_fn = on_update_;
    return o;
  }

  std::optional<framekit::Frame> read_text() {
    logging::loggerinfo(logger_, pyformat("Framekit dt.options.nthreads = %d", framekit::get_nthreads()));
    try {
      std::vector<std::pair<std::string, framekit::Frame>> sources;
      try {
        sources = framekit::read_csv_sources(path_, csv_options());
      } catch (...) {
        rethrow_as_engine_error();
      }
      if (sources.empty()) throw ValueError(fmt::format("no data source in {}", path_));
      if (sources.size() > 1) {
        std::vector<std::string> keys;
        for (const auto& [k, f] : sources) keys.push_back(k);
        logging::loggerdata(logger_, pyformat("Found multiple data sources: %s", text_list(keys)));
        loggerdata(logger_, pyformat("Importing the first data source only: %s", keys.front()));
      }
      return sources.front().second;
    } catch (const std::exception& e) {
      failed_.push_back("framekit");
      logging::loggerwarning(logger_, "Framekit failed to parse.");
      ret_ex_ = std::make_unique<InvalidDataError>(anonymize_parse_exception(path_, failed_, e));
      logging::loggerdata(logger_, "Framekit parse exception:\n" + ret_ex_->message());
      return std::nullopt;
    }
  }

  // The fall-back for text the typed reader refuses: every column read as
  // text (short lines filled, bad bytes replaced), then numeric columns
  // recognised.
  framekit::Frame read_lenient() {
    try {
      logging::loggerwarning(logger_, "Falling back to pandas parser.");
      framekit::CsvOptions o = csv_options();
      o.lenient = true;
      framekit::Frame f;
      try {
        f = framekit::read_csv(path_, o);
      } catch (...) {
        rethrow_as_engine_error();
      }
      loggerwarning(
          logger_,
          pyformat("Pandas parsed the file successfully - but may be invalid data. Please check: %s", path_));
      f = with_numeric_columns(f);
      for (size_t i = 0; i < f.ncols(); ++i) {
        if (f.columns()[i].ltype() == framekit::LType::str) {
          logging::loggerdata(logger_,
                              fmt::format("Converted object column {} to string type.", f.names()[i]));
        }
      }
      logging::print_debug("Parse failed");
      return f;
    } catch (const std::exception& e) {
      failed_.push_back("pandas");
      logging::loggerdata(logger_, "Pandas parse exception:\n" + py_str_of_error(e));
      logging::print_debug("Parse failed 2");
      logging::loggerwarning(logger_, "Raising framekit exception.");
      if (ret_ex_) throw InvalidDataError(*ret_ex_);
      throw;
    }
  }

  // The lenient read gives text columns only; as a data-frame reader would,
  // a column whose every value reads as a number becomes int64 (no missing
  // value, integers only) or float64.
  static framekit::Frame with_numeric_columns(const framekit::Frame& f) {
    std::vector<framekit::Column> columns;
    columns.reserve(f.ncols());
    for (const framekit::Column& c : f.columns()) {
      if (c.ltype() != framekit::LType::str) {
        columns.push_back(c);
        continue;
      }
      try {
        columns.push_back(framekit::pandas::to_numeric(c));
      } catch (const std::exception&) {
        columns.push_back(c);
      }
    }
    return framekit::Frame(std::move(columns), f.names());
  }

  std::string path_;
  logging::LoggerArg logger_;
  ProgressFn on_update_;
  std::vector<std::string> failed_;
  std::unique_ptr<InvalidDataError> ret_ex_;
};

}  // namespace

std::vector<std::string> setting_text_list(const std::string& key) {
  Value v = config::config().get(key);
  if (v.is_string()) {
    const std::string& s = v.as_string();
    const std::string_view t = s;
    if (t.find_first_not_of(" \t") != std::string_view::npos &&
        (t[t.find_first_not_of(" \t")] == '[' || t[t.find_first_not_of(" \t")] == '(')) {
      v = parse_py_literal(s);
    } else {
      return config::split_names(s);
    }
  }
  std::vector<std::string> out;
  if (v.is_sequence()) {
    for (const Value& e : v.as_sequence()) out.push_back(e.is_string() ? e.as_string() : py_str(e));
  }
  return out;
}

InvalidDataError anonymize_parse_exception(const std::string& train_data,
                                           const std::vector<std::string>& failed_parse_methods,
                                           const std::exception& e) {
  std::vector<std::string> exts;
  for (const auto& t : setting_text_list("supported_file_types")) exts.push_back("." + t);
  std::string msg = "\n" + kStars + "\n";
  msg += pyformat("Couldn't read data from file '%s' with the following methods: %s", train_data,
                  text_list(failed_parse_methods)) +
         "\n";
  msg += pyformat("Data must be in one of the following formats: %s", text_list(exts)) + "  \n";
  msg += "a) Delimited text format (CSV, TSV, Excel, .zip, .gz, .xz, etc.)  \n";
  msg += "b) Feather binary format (.bin, .feather)  \n";
  msg += "c) Python framekit binary format (directory)  \n";
  msg += "c) Parquet binary format (.parquet)\n";
  msg += kStars + "\n\n";
  // The error may quote cells of the file: marked, so the anonymised log
  // masks it. An inner report is already marked where it quotes data.
  const std::string text = py_str_of_error(e);
  msg += error_kind(e) + ": " + (is_report(e) ? text : "<<<" + text + ">>>");
  msg += "\n\nFirst few lines of the file (anonymized):\n\n";
  try {
    const std::string head = logging::anonymize_string(logging::get_file_head(train_data));
    // Cut at the 500th character, counting UTF-8 characters.
    size_t chars = 0, at = 0;
    while (at < head.size() && chars < 500) {
      const auto c = static_cast<unsigned char>(head[at]);
      at += c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xe ? 3 : 4;
      ++chars;
    }
    msg += head.substr(0, std::min(at, head.size()));
  } catch (const std::exception& head_error) {
    msg += "head unavailable (" + error_kind(head_error) + ": " + py_str_of_error(head_error) + ")";
  }
  InvalidDataError report(msg);
  if (auto* err = dynamic_cast<const Error*>(&e)) report.set_stack_text(err->stack_text());
  return report;
}

framekit::Frame import_to_dt(const std::string& train_data, const logging::LoggerArg& logger,
                             const ProgressFn& on_update) {
  return Importer(train_data, logger, on_update).run();
}

}  // namespace vennelcore::storage
