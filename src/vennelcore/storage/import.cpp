#include "vennelcore/storage/import.h"

#include <magic.h>

#include <cctype>
#include <exception>
#include <memory>
#include <optional>

#include <fmt/format.h>

#include "framekit/base/thread_pool.h"
#include "framekit/csv/csv_reader.h"
#include "framekit/file/frame_file_sniff.h"
#include "framekit/input/compressed_input.h"
#include "framekit/input/text_sniff.h"
#include "framekit/pandas/pandas_compat.h"
#include "vennelcore/config/load_time.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/logging/anonymize.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/storage/arff.h"
#include "vennelcore/storage/frames.h"
#include "vennelcore/storage/import_input.h"
#include "vennelcore/storage/import_report.h"
#include "vennelcore/storage/import_summary.h"
#include "vennelcore/storage/messages.h"

namespace vennelcore::storage {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string base_name(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file-type description libmagic gives for the content (for a pipe or a
// device, its kind, without reading it).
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

class Importer {
 public:
  Importer(const std::string& train_data, const logging::LoggerArg& logger, const ProgressFn& on_update,
           const ShortLines& short_lines)
      : path_(train_data), logger_(logger), on_update_(on_update), short_lines_(short_lines) {}

  framekit::Frame run() {
    try {
      return steps();
    } catch (const std::exception& e) {
      // A refused short line is the data's fault, named as it is: no reader could do better.
      if (short_line_refusal_) throw *short_line_refusal_;
      throw report(e);
    }
  }

 private:
  framekit::Frame steps() {
    const std::string base = base_name(path_);
    const std::string lbase = lower(base);

    // A device is never opened: reading one may never end (/dev/zero), and
    // opening one may act on it.
    kind_ = classify_path(path_, &device_kind_);
    if (kind_ == PathKind::device) {
      throw OSError(fmt::format(fmt::runtime(storage_messages::kNotADataFile), path_, device_kind_));
    }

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
      if (std::optional<framekit::Frame> f = open_binary()) {
        logging::loggerdebug(logger_, "Successfully imported framekit binary file.");
        return *f;
      }
    }

    std::optional<framekit::Frame> frame = read_text();
    if (!frame) frame = read_lenient();
    log_load_summary(logger_, *frame);
    return *frame;
  }

  InvalidDataError report(const std::exception& e) const {
    return parse_failure_report(path_, failed_, e, [this] { return head(); });
  }

  // The head for the report. A pipe can be read once only: its head comes
  // from the bytes already read. A device is never read.
  std::string head() const {
    if (kind_ == PathKind::device) {
      throw HeadNotRead(fmt::format(fmt::runtime(storage_messages::kDeviceHeadUnread), path_, device_kind_));
    }
    if (kind_ == PathKind::stream) {
      if (!input_) throw HeadNotRead(fmt::format(fmt::runtime(storage_messages::kStreamHeadUnread), path_));
      return logging::text_head(input_->raw());
    }
    return logging::get_file_head(path_);
  }

  // The binary-frame attempt: open_dt, with its trials. Whatever fails, the
  // text readers come next (they refuse a frame file's bytes themselves).
  std::optional<framekit::Frame> open_binary() {
    if (kind_ == PathKind::stream) {
      // Opening a pipe as a frame file would consume what the text readers
      // need: a pipe is read once, as a stream.
      failed_.push_back("framekit");
      return std::nullopt;
    }
    try {
      return open_dt(path_);
    } catch (const std::exception&) {
      failed_.push_back("framekit");
    }
    return std::nullopt;
  }

  // The ARFF reader's frame as it is: each column keeps the kind its
  // attribute declares (a text value such as '007' or a quoted 'NA' stays
  // text), which a round trip through CSV would lose.
  framekit::Frame import_arff() {
    try {
      const framekit::Input& in = input();
      framekit::Frame f = read_arff_text(path_, in.raw());
      // The text reader's thread line, as for the data of any text file.
      log_reader_threads();
      log_load_summary(logger_, f);
      return f;
    } catch (const std::exception& e) {
      failed_.push_back("arff");
      logging::loggerdata(logger_, fmt::format("Failed to import file with ARFF: {}", py_str_of_error(e)));
      throw;
    }
  }

  // The input, opened once for every reader: a pipe cannot be read twice,
  // and a file read twice might not hold the same bytes. A failure to open
  // it is kept and given to every later reader.
  const framekit::Input& input() {
    if (input_error_) std::rethrow_exception(input_error_);
    if (!input_) {
      try {
        // Binary data is refused from its head, before the whole input is
        // read or decoded.
        input_ = open_import_input(path_, [this](std::string_view head) { judge_text_head(head); });
      } catch (...) {
        input_error_ = std::current_exception();
        throw;
      }
    }
    return *input_;
  }

  // The data source the text readers take: the first one, decoded once, and
  // only when it may be text.
  const framekit::InputSource& first_source() {
    if (source_error_) std::rethrow_exception(source_error_);
    if (!source_) {
      try {
        const framekit::Input& in = input();
        if (framekit::starts_like_frame_file(in.raw())) {
          throw ValueError(fmt::format(fmt::runtime(storage_messages::kFrameFileNotText), path_));
        }
        source_ = import_source(in, 0);
      } catch (...) {
        source_error_ = std::current_exception();
        throw;
      }
    }
    return *source_;
  }

  // Binary data read as text gives a frame of garbage (a column named with
  // the bytes of a program): refused before either text reader.
  void judge_text_head(std::string_view head) const {
    if (framekit::starts_like_frame_file(head)) {
      throw ValueError(fmt::format(fmt::runtime(storage_messages::kFrameFileNotText), path_));
    }
    if (const auto why = framekit::not_text_reason(head)) {
      throw ValueError(fmt::format(fmt::runtime(storage_messages::kNotText), path_, *why));
    }
  }

  framekit::CsvOptions csv_options() const {
    framekit::CsvOptions o;
    o.na_strings = setting_text_list("missing_values");
    o.fill = short_lines_.refused_in.empty();
    o.verbose = config::initialized() && config::load_time().fread_verbose;
    if (logger_.logger()) {
      // The reader's own messages may quote the data: DATA level only.
      auto anon = std::make_shared<logging::AnonymizedLogger>(logger_);
      o.logger = [anon](const std::string& m) { anon->info(m); };
    }
    if (on_update_) o.progress_fn = on_update_;
    return o;
  }

  void log_reader_threads() const {
    logging::loggerinfo(logger_, pyformat("Framekit dt.options.nthreads = %d", framekit::get_nthreads()));
  }

  std::optional<framekit::Frame> read_text() {
    log_reader_threads();
    try {
      const framekit::InputSource& source = first_source();
      framekit::Frame f;
      try {
        f = framekit::read_csv_source(source, csv_options());
      } catch (const framekit::ShortLineError& e) {
        short_line_refusal_ = std::make_unique<InvalidDataError>(
            pyformat(storage_messages::kShortLineRefused, {Value(short_lines_.refused_in), Value(e.what())}));
        throw *short_line_refusal_;
      } catch (...) {
        rethrow_as_engine_error();
      }
      const std::vector<std::string>& keys = input_->source_names();
      if (keys.size() > 1) {
        // Only the first source is read (and decoded); the others are named.
        logging::loggerdata(logger_, pyformat("Found multiple data sources: %s", text_list(keys)));
        logging::loggerdata(logger_, pyformat("Importing the first data source only: %s", keys.front()));
      }
      return f;
    } catch (const std::exception& e) {
      if (short_line_refusal_) throw;
      failed_.push_back("framekit");
      logging::loggerwarning(logger_, "Framekit failed to parse.");
      ret_ex_ = std::make_unique<InvalidDataError>(report(e));
      logging::loggerdata(logger_, "Framekit parse exception:\n" + ret_ex_->message());
      return std::nullopt;
    }
  }

  // The fall-back for text the typed reader refuses: every column read as
  // text (short lines filled, bad bytes replaced, both warned of), then
  // numeric columns recognised. A quote never closed fails it as it fails a
  // data-frame reader: the lines after it would be one text, not rows.
  framekit::Frame read_lenient() {
    try {
      logging::loggerwarning(logger_, "Falling back to pandas parser.");
      const framekit::InputSource& source = first_source();
      framekit::CsvOptions o = csv_options();
      o.lenient = true;
      o.unclosed_quote_to_end = false;
      framekit::Frame f;
      try {
        f = framekit::read_csv_source(source, o);
      } catch (...) {
        rethrow_as_engine_error();
      }
      logging::loggerwarning(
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
  ShortLines short_lines_;
  std::unique_ptr<InvalidDataError> short_line_refusal_;
  std::vector<std::string> failed_;
  std::unique_ptr<InvalidDataError> ret_ex_;
  PathKind kind_ = PathKind::file;
  std::string device_kind_;
  std::optional<framekit::Input> input_;
  std::exception_ptr input_error_;
  std::optional<framekit::InputSource> source_;
  std::exception_ptr source_error_;
};

}  // namespace

framekit::Frame import_to_dt(const std::string& train_data, const logging::LoggerArg& logger,
                             const ProgressFn& on_update, const ShortLines& short_lines) {
  return Importer(train_data, logger, on_update, short_lines).run();
}

}  // namespace vennelcore::storage
