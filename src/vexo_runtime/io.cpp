#include "vexo_runtime/io.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <unordered_set>
#include <vector>

#include "framekit/base/thread_pool.h"
#include "framekit/csv/csv_batches.h"
#include "framekit/csv/csv_values.h"
#include "framekit/input/compressed_input.h"
#include "framekit/text/text_repr.h"
#include "vexo_runtime/errors.h"
#include "vexo_runtime/messages.h"
#include "vexo_runtime/text_forms.h"

namespace vexo_runtime {
namespace {

constexpr std::int64_t kNsPerMs = 1'000'000;

// The text of a cell as read, or nullopt for a missing one.
// The stamp of an input text; a date-time out of bounds is refused naming
// its row, column and text.
std::optional<std::int64_t> read_date(const std::string& text, const std::string& format,
                                      const std::string& label, std::size_t row, const std::string& name) {
  // A format is matched by the whole text, as the engine's parser matches
  // it: blanks around a date (inside quotes: the reader drops them around
  // an unquoted field) match no format that has none.
  if (!format.empty() && !text.empty() &&
      (std::isspace(static_cast<unsigned char>(text.front())) || std::isspace(static_cast<unsigned char>(text.back()))))
    return std::nullopt;
  try {
    return parse_datetime(text, format);
  } catch (const OutOfBoundsStamp& e) {
    fail(messages::kInputOutOfBounds, label, row, name, framekit::py_repr_str(text), e.what());
  }
}

std::optional<std::string> cell_text(const framekit::Column& col, std::size_t i) {
  if (col.is_na(i)) return std::nullopt;
  if (framekit::is_string(col.stype())) return std::string(col.str(i));
  return col.get(i).to_string();
}

// A finite number a float32 input cannot hold: the model would read it as
// infinite, so it is refused rather than scored as another value.
bool beyond_float32(VType type, double v) {
  return type == VType::FLOAT32 && std::isfinite(v) && std::fabs(v) > std::numeric_limits<float>::max();
}

// The pipeline's missing-value markers, as the engine applies them to the
// rows it scores: a cell whose text is a marker is missing, and so is a
// number of a numeric input equal to a marker that reads as a number (the
// marker "inf" makes every text of positive infinity missing: "Inf",
// "Infinity", "+inf", "1e309").
struct Markers {
  std::unordered_set<std::string> texts;
  std::vector<double> numbers;

  explicit Markers(const std::vector<std::string>& na) : texts(na.begin(), na.end()) {
    for (const auto& m : na) {
      // A marker's number as the frame reader types the marker's field.
      std::string_view t = m;
      while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
      while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
      std::int64_t i = 0;
      double d = 0;
      if (framekit::csv::parse_int64(t, i)) {
        numbers.push_back(static_cast<double>(i));
      } else if (framekit::csv::parse_double(t, d) && !std::isnan(d)) {
        numbers.push_back(d);
      }
    }
  }
  bool number(double v) const { return std::find(numbers.begin(), numbers.end(), v) != numbers.end(); }
};

// Parses a column of texts as `type`; messages count rows from `row0` + 1.

Column parse_texts(const framekit::Column& src, VType type, const std::string& format,
                   const std::string& label, const std::string& name,
                   const Markers& na, std::size_t row0) {
  const std::size_t n = src.nrows();
  Column out = Column::make(type, n);
  for (std::size_t i = 0; i < n; ++i) {
    const auto t = cell_text(src, i);
    if (!t || na.texts.count(*t)) {
      out.set_na(i);
      continue;
    }
    bool ok = true;
    switch (type) {
      case VType::STR:
        // A text column with a date format fixed at fit holds dates of that
        // layout; one in another layout is refused, not scored as no date.
        // "" and "None" read as missing dates downstream.
        if (!format.empty() && !t->empty() && *t != "None" &&
            !read_date(*t, format, label, row0 + i + 1, name))
          fail(messages::kInputDate, label, row0 + i + 1, name, framekit::py_repr_str(*t), format);
        out.s[i] = *t;
        break;
      case VType::BOOL: {
        const auto v = parse_bool(*t);
        if ((ok = v.has_value())) out.b[i] = *v ? 1 : 0;
        break;
      }
      case VType::INT32:
      case VType::INT64: {
        auto v = parse_int(*t);
        if (!v) {
          // A whole number written as a real ("3.0") is that number.
          const auto d = parse_double(*t);
          if (d && std::isfinite(*d) && *d == std::trunc(*d) && std::abs(*d) < 9.2e18) v = static_cast<std::int64_t>(*d);
        }
        if (v && na.number(static_cast<double>(*v))) {
          out.set_na(i);
          continue;
        }
        ok = v.has_value() && *v != std::numeric_limits<std::int64_t>::min();
        if (ok && type == VType::INT32) {
          ok = *v > std::numeric_limits<std::int32_t>::min() && *v <= std::numeric_limits<std::int32_t>::max();
          if (ok) out.i32[i] = static_cast<std::int32_t>(*v);
        } else if (ok) {
          out.i64[i] = *v;
        }
        break;
      }
      case VType::FLOAT32:
      case VType::FLOAT64: {
        const auto v = parse_double(*t);
        if (v && na.number(*v)) {
          out.set_na(i);
          continue;
        }
        if (v && beyond_float32(type, *v))
          fail(messages::kInputBeyondFloat32, label, row0 + i + 1, name, framekit::py_repr_str(*t));
        if ((ok = v.has_value())) out.set_double(i, *v);
        break;
      }
      case VType::DATETIME64: {
        const auto v = read_date(*t, format, label, row0 + i + 1, name);
        if ((ok = v.has_value())) out.i64[i] = *v;
        break;
      }
    }
    if (!ok)
      fail(messages::kInputValue, label, row0 + i + 1, name, framekit::py_repr_str(*t), type_name(type));
  }
  return out;
}

// A typed framekit column as `type`: numbers by value, times from ms.
Column convert_typed(const framekit::Column& src, VType type, const std::string& label, const std::string& name,
                     const Markers& na) {
  const std::size_t n = src.nrows();
  Column out = Column::make(type, n);
  const bool time = src.stype() == framekit::SType::time64;
  if (type == VType::STR || (type == VType::DATETIME64) != time) {
    for (std::size_t i = 0; i < n; ++i)
      if (!src.is_na(i))
        fail(messages::kInputValue, label, i + 1, name, framekit::py_repr_str(src.get(i).to_string()),
             type_name(type));
    for (std::size_t i = 0; i < n; ++i) out.set_na(i);
    return out;
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (src.is_na(i)) {
      out.set_na(i);
      continue;
    }
    const framekit::Scalar v = src.get(i);
    if (time) {
      if (__builtin_mul_overflow(v.as_int(), kNsPerMs, &out.i64[i]) ||
          out.i64[i] == std::numeric_limits<std::int64_t>::min()) {
        fail(messages::kInputOutOfBounds, label, i + 1, name, framekit::py_repr_str(v.to_string()),
             fmt::format(fmt::runtime(messages::kOutOfBoundsStamp), v.to_string()));
      }
      continue;
    }
    if ((type == VType::INT64) && (v.is_int() || v.is_bool())) {
      if (v.is_int() && na.number(static_cast<double>(v.as_int()))) out.set_na(i);
      else out.i64[i] = v.as_int();
      continue;
    }
    const double d = v.as_double();
    if (!v.is_bool() && na.number(d)) {
      out.set_na(i);
      continue;
    }
    if (is_integer(type) && d != std::trunc(d))
      fail(messages::kInputValue, label, i + 1, name, framekit::py_repr_str(v.to_string()), type_name(type));
    if (beyond_float32(type, d))
      fail(messages::kInputBeyondFloat32, label, i + 1, name, framekit::py_repr_str(v.to_string()));
    out.set_double(i, d);
  }
  return out;
}

std::vector<ColumnPtr> bind_inputs(const Pipeline& p, const framekit::Frame& frame, const std::string& label,
                                   std::size_t row0 = 0) {
  std::vector<std::string> lacking;
  for (const auto& spec : p.inputs())
    if (!frame.has_column(spec.name)) lacking.push_back(fmt::format("'{}'", spec.name));
  if (!lacking.empty()) fail(messages::kInputLacksColumns, label, fmt::format("{}", fmt::join(lacking, ", ")));
  const Markers na(std::vector<std::string>(p.na_values().begin(), p.na_values().end()));
  std::vector<ColumnPtr> out;
  for (const auto& spec : p.inputs()) {
    const framekit::Column& src = frame.column(spec.name);
    Column c = framekit::is_string(src.stype()) || src.stype() == framekit::SType::bool8
                   ? parse_texts(src, spec.type, p.datetime_format(spec.id), label, spec.name, na, row0)
                   : convert_typed(src, spec.type, label, spec.name, na);
    out.push_back(std::make_shared<const Column>(std::move(c)));
  }
  return out;
}

std::string quote(const std::string& s) {
  const bool needs = s.empty() || s.find_first_of(",\"\r\n") != std::string::npos || s.front() == ' ' || s.back() == ' ';
  if (!needs) return s;
  std::string q = "\"";
  for (char ch : s) {
    if (ch == '"') q += '"';
    q += ch;
  }
  return q + '"';
}

// Appends the text of row i's cell.
void append_cell(std::string& out, const Column& c, std::size_t i) {
  if (c.is_na(i)) return;
  switch (c.type) {
    case VType::BOOL: out += py_str_bool(c.b[i] != 0); return;
    case VType::INT32: out += std::to_string(c.i32[i]); return;
    case VType::INT64: out += std::to_string(c.i64[i]); return;
    case VType::FLOAT32: append_py_str(out, c.f32[i]); return;
    case VType::FLOAT64: append_py_str(out, c.f64[i]); return;
    case VType::DATETIME64: out += format_datetime(c.i64[i]); return;
    case VType::STR: out += quote(c.s[i]); return;
  }
}

}  // namespace

namespace {

// A comma-separated file with its header on the first line, every field
// read as text (each is parsed as its column's type below); no separator
// sniffing and no preamble skipping, which could drop or split user rows.
// A row with fewer fields than the header is refused as one with more is:
// filling it with missing values would score a truncated row. A quote never
// closed is refused too: the rows after it would be one text, not scored.
framekit::CsvOptions input_options() {
  framekit::CsvOptions o;
  o.sep = ',';
  o.header = true;
  o.skip_lines = 0;
  o.lenient = true;
  o.unclosed_quote_to_end = false;
  // A row of one field more than the header is refused, not read as a row
  // name and the fields after it: each column would be scored with the
  // values of the one to its right.
  o.header_names_all_but_first = false;
  o.fill = false;
  o.na_strings = {};
  return o;
}

// What `f` returns; a reader's failure names the input file, and a line
// over the bound names the option that sets it.
template <class F>
auto reading(const std::string& csv_path, std::size_t line_limit_mb, F&& f) {
  try {
    return f();
  } catch (const Error&) {
    throw;
  } catch (const framekit::InputLimitError& e) {
    fail(messages::kInputLineLimit, e.what(), line_limit_mb);
  } catch (const std::exception& e) {
    fail(messages::kInputUnreadable, csv_path, e.what());
  }
}

// Two columns of one name leave the scorer to guess which the pipeline
// means: refused, naming it. The names are the header's as the file writes
// them (the reader gives a repeated name a suffix, "x.1").
void check_unrepeated_inputs(const Pipeline& p, const std::string& csv_path, const std::vector<std::string>& names) {
  for (const auto& spec : p.inputs())
    if (std::count(names.begin(), names.end(), spec.name) > 1) fail(messages::kInputRepeatsColumn, csv_path, spec.name);
}

}  // namespace

InputFile::InputFile(const Pipeline& p, const std::string& csv_path, std::size_t batch_rows,
                     std::size_t line_limit_mb)
    : p_(p), path_(csv_path), line_limit_mb_(line_limit_mb), reader_(reading(csv_path, line_limit_mb, [&] {
        return std::make_unique<framekit::CsvBatchReader>(csv_path, input_options(), batch_rows,
                                                          framekit::CsvBatchReader::kBlockBytes,
                                                          std::min(line_limit_mb, SIZE_MAX >> 20) << 20);
      })) {
  check_unrepeated_inputs(p, csv_path, reading(csv_path, line_limit_mb, [&] { return reader_->header_names(); }));
}

InputFile::~InputFile() = default;

std::optional<std::vector<ColumnPtr>> InputFile::next() {
  std::optional<framekit::Frame> frame = reading(path_, line_limit_mb_, [&] { return reader_->next(); });
  if (!frame) return std::nullopt;
  auto cols = bind_inputs(p_, *frame, path_, rows_);
  rows_ += frame->nrows();
  return cols;
}

std::vector<ColumnPtr> read_inputs(const Pipeline& p, const std::string& csv_path) {
  InputFile in(p, csv_path, 0);
  return *in.next();
}

std::vector<ColumnPtr> inputs_from_frame(const Pipeline& p, const framekit::Frame& frame, const std::string& label) {
  return bind_inputs(p, frame, label);
}

framekit::Frame outputs_to_frame(const Pipeline& p, const std::vector<ColumnPtr>& outputs) {
  std::vector<std::pair<std::string, framekit::Column>> cols;
  framekit::Frame f;
  for (std::size_t j = 0; j < outputs.size(); ++j) {
    const Column& c = *outputs[j];
    framekit::Column fc;
    switch (c.type) {
      case VType::BOOL: {
        std::vector<framekit::Scalar> v;
        for (std::size_t i = 0; i < c.size(); ++i) v.push_back(c.is_na(i) ? framekit::Scalar::na() : framekit::Scalar(c.b[i] != 0));
        fc = framekit::Column::from_scalars(v, framekit::SType::bool8);
        break;
      }
      case VType::INT32: fc = framekit::Column::from_vector(c.i32); break;
      case VType::INT64: fc = framekit::Column::from_vector(c.i64); break;
      case VType::FLOAT32: fc = framekit::Column::from_vector(c.f32); break;
      case VType::FLOAT64: fc = framekit::Column::from_vector(c.f64); break;
      case VType::DATETIME64: {
        std::vector<framekit::Scalar> v;
        for (std::size_t i = 0; i < c.size(); ++i)
          v.push_back(c.is_na(i) ? framekit::Scalar::na() : framekit::Scalar::time_ms(c.i64[i] / kNsPerMs));
        fc = framekit::Column::from_scalars(v, framekit::SType::time64);
        break;
      }
      case VType::STR: {
        std::vector<std::optional<std::string>> v;
        for (std::size_t i = 0; i < c.size(); ++i) v.push_back(c.s_na[i] ? std::nullopt : std::optional(c.s[i]));
        fc = framekit::Column::from_strings(v);
        break;
      }
    }
    f.set_column(p.outputs()[j].name, fc);
  }
  return f;
}

OutputFile::OutputFile(const Pipeline& p, const std::string& csv_path) : target_(csv_path) {
  if (const int err = tmp_.create(csv_path); err != 0) fail(messages::kOutputWrite, csv_path, std::strerror(err));
  if (const int err = tmp_.set_mode(framekit::default_file_mode()); err != 0)
    fail(messages::kOutputWrite, csv_path, std::strerror(err));
  for (std::size_t j = 0; j < p.outputs().size(); ++j) {
    if (j) buf_ += ',';
    buf_ += quote(p.outputs()[j].name);
  }
  buf_ += '\n';
}

OutputFile::~OutputFile() = default;

bool OutputFile::put(const std::string& text) {
  for (std::size_t done = 0; err_ == 0 && done < text.size();) {
    const ssize_t n = ::write(tmp_.fd(), text.data() + done, text.size() - done);
    if (n < 0 && errno != EINTR) err_ = errno;
    if (n > 0) done += static_cast<std::size_t>(n);
  }
  return err_ == 0;
}

bool OutputFile::flush(bool force) {
  if (buf_.size() < (1 << 20) && !force) return true;
  const bool ok = put(buf_);
  buf_.clear();
  return ok;
}

void OutputFile::write(const std::vector<ColumnPtr>& outputs) {
  const std::size_t n = outputs.empty() ? 0 : outputs.front()->size();
  // Row ranges are formatted side by side, then written in row order,
  // each range's text straight from where it was formatted.
  constexpr std::size_t kRowsPerPart = 256;
  std::vector<std::string> text;
  for (std::size_t first = 0; first < n && err_ == 0;) {
    const std::size_t nparts = std::min<std::size_t>(static_cast<std::size_t>(framekit::get_nthreads()) * 2,
                                                     (n - first + kRowsPerPart - 1) / kRowsPerPart);
    text.resize(nparts);
    framekit::parallel_tasks(nparts, [&](std::size_t k) {
      std::string& t = text[k];
      t.clear();
      for (std::size_t i = first + k * kRowsPerPart, end = std::min(n, i + kRowsPerPart); i < end; ++i) {
        for (std::size_t j = 0; j < outputs.size(); ++j) {
          if (j) t += ',';
          append_cell(t, *outputs[j], i);
        }
        t += '\n';
      }
    });
    flush(true);
    for (const std::string& t : text) put(t);
    first += nparts * kRowsPerPart;
  }
}

void OutputFile::commit() {
  // A failed write leaves the temporary to the destructor, which removes it.
  if (!flush(true)) fail(messages::kOutputWrite, target_, std::strerror(err_));
  if (const int err = tmp_.commit(false); err != 0) fail(messages::kOutputWrite, target_, std::strerror(err));
}

void write_outputs(const Pipeline& p, const std::vector<ColumnPtr>& outputs, const std::string& csv_path) {
  OutputFile out(p, csv_path);
  out.write(outputs);
  out.commit();
}

void score_files(const std::string& archive, const std::string& input, const std::string& output,
                 const RunOptions& options) {
  // The output replaces its file only when done, so an output naming the
  // input (or the pipeline) would swap the user's rows for their scores.
  for (const auto& [source, what] : {std::pair{&input, "input"}, std::pair{&archive, "pipeline"}}) {
    std::error_code ec;
    if (std::filesystem::equivalent(*source, output, ec)) fail(messages::kOutputIsInput, output, what);
  }
  const Pipeline p = Pipeline::open_file(archive, options);
  InputFile in(p, input, options.batch_rows, options.line_limit_mb);
  OutputFile out(p, output);
  p.run_stream([&in] { return in.next(); },
               [&out](std::size_t, const std::vector<ColumnPtr>& outputs) { out.write(outputs); });
  out.commit();
}

}  // namespace vexo_runtime
