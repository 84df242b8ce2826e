#pragma once
// The runtime's input and output: a delimited text file (or a framekit frame)
// becomes the pipeline's input columns, matched by name and parsed as each
// column's type; the output columns are written as a CSV file under a
// temporary name and renamed into place only when complete.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framekit/base/temp_file.h"
#include "framekit/frame/frame.h"

namespace framekit {
class CsvBatchReader;
}
#include "vexo_runtime/runtime.h"

namespace vexo_runtime {

// The input columns, in the pipeline's order. Fails naming the line of a
// row with fewer or more fields than the header or of a quote never closed,
// every input column the file lacks, or the first value that is no value of
// its column's type or, in a text column with a date format fixed at fit, no
// date of that format (row counted from 1 below the header); the pipeline's
// na_values read as missing, as does an empty field.
std::vector<ColumnPtr> read_inputs(const Pipeline& p, const std::string& csv_path);

// The same a batch of rows at a time, so that a run holds one batch of the
// file, not the whole file (rows in messages count from the file's first).
class InputFile {
 public:
  // `batch_rows` 0 reads every row at once; a line of more than
  // `line_limit_mb` MB (0: no bound) is refused, naming the bound.
  InputFile(const Pipeline& p, const std::string& csv_path, std::size_t batch_rows,
            std::size_t line_limit_mb = RunOptions{}.line_limit_mb);
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();
  // The next batch's columns, nullopt after the last; the first call gives
  // a batch even for a file without rows.
  std::optional<std::vector<ColumnPtr>> next();

 private:
  const Pipeline& p_;
  std::string path_;
  std::size_t line_limit_mb_;
  std::unique_ptr<framekit::CsvBatchReader> reader_;
  std::size_t rows_ = 0;
};
// The same from a frame in memory (`label` names it in messages).
std::vector<ColumnPtr> inputs_from_frame(const Pipeline& p, const framekit::Frame& frame, const std::string& label);

// A framekit frame of the output columns, under their names.
framekit::Frame outputs_to_frame(const Pipeline& p, const std::vector<ColumnPtr>& outputs);
// Writes the output columns under their names: numbers in their shortest
// round-trip form ("0.1", "1e-05", a float32 as its own shortest form),
// True/False, date-times as "2020-01-31 10:20:30", missing values empty,
// texts quoted where needed (the empty text as "").
void write_outputs(const Pipeline& p, const std::vector<ColumnPtr>& outputs, const std::string& csv_path);

// The same written batch by batch: the header at once, each write()'s rows
// after the ones before, and the file in place at commit(). A file not
// committed (a failed run) leaves nothing behind. The output is written as
// framekit's TempFile writes a target: a regular file (or one a link names)
// replaced whole, a FIFO, a device or /dev/stdout written in place.
class OutputFile {
 public:
  OutputFile(const Pipeline& p, const std::string& csv_path);
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();
  void write(const std::vector<ColumnPtr>& outputs);
  void commit();

 private:
  bool flush(bool force);
  bool put(const std::string& text);
  std::string target_, buf_;
  framekit::TempFile tmp_;
  int err_ = 0;  // the first write's failure
};

// The program's whole run: archive, input file, predictions file, the rows
// read, run and written one batch at a time (RunOptions::batch_rows).
void score_files(const std::string& archive, const std::string& input, const std::string& output,
                 const RunOptions& options = {});

}  // namespace vexo_runtime
