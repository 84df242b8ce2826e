#pragma once
// Runs a saved scoring pipeline. The archive holds the pipeline's record
// ("pipeline.pb"), and the table, matrix, vocabulary, model and nested
// pipeline entries its steps name. Steps run in their order; each binds its
// columns by id (names may repeat), and its kernel is the one of its record's
// op case.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vexo_runtime/archive.h"
#include "vexo_runtime/column.h"

namespace vexopb {
class Pipeline;
}

namespace vexo_runtime {

struct PreparedRecord;  // the parsed record and its column lookups (runner.cpp)

inline constexpr const char* kPipelineEntry = "pipeline.pb";

struct RunOptions {
  ArchiveLimits limits;
  // Nested pipelines deeper than this are refused.
  int max_nesting = 16;
  // Threads of a run (0: framekit's thread count, the CPUs the process is
  // given). With more than one, a batch of more than `block_rows` rows runs
  // as blocks of `block_rows` rows (the last may be shorter) side by side
  // on up to that many threads; a model op predicts a block on the thread
  // of the block. Where blocks start does not depend on the threads.
  int nthreads = 0;
  // Rows run through the steps at a time (0: all at once). A run holds the
  // columns of one batch, so its memory is bounded by the batch, not by the
  // input; every kernel computes row by row, so batches and blocks change
  // no value.
  std::size_t batch_rows = 10000;
  std::size_t block_rows = 4096;
  // The most one line of the input file may hold, in MB (0: no bound), as
  // the engine's import bounds it: a reader needs several times a line's
  // size while it parses the line.
  std::size_t line_limit_mb = 64;
};

struct ColumnSpec {
  std::int64_t id = 0;
  std::string name;
  VType type = VType::FLOAT64;
};

class Pipeline {
 public:
  static Pipeline open(Archive archive, const RunOptions& options = {});
  static Pipeline open_file(const std::string& path, const RunOptions& options = {});

  Pipeline(Pipeline&&) noexcept;
  Pipeline& operator=(Pipeline&&) noexcept;
  ~Pipeline();

  const std::vector<ColumnSpec>& inputs() const { return inputs_; }
  const std::vector<ColumnSpec>& outputs() const { return outputs_; }
  // Input texts that read as missing.
  const std::vector<std::string>& na_values() const { return na_values_; }
  // The parse format of a text input read as dates ("" for the ISO forms).
  std::string datetime_format(std::int64_t id) const;

  // One column per input, in the order of inputs(), all of one length;
  // gives one column per output, in the order of outputs(). One run at a
  // time per Pipeline (the archive is read as the steps need it).
  std::vector<ColumnPtr> run(const std::vector<ColumnPtr>& inputs) const;
  // The same run batch by batch (RunOptions::batch_rows): `sink` is given
  // each batch's output columns and the input row of its first row, in row
  // order.
  using BatchSink = std::function<void(std::size_t first_row, const std::vector<ColumnPtr>& outputs)>;
  void run_batches(const std::vector<ColumnPtr>& inputs, const BatchSink& sink) const;
  // The same over inputs that arrive a part at a time (an input file read
  // a batch of rows at a time): `source` gives the next part's columns, or
  // nullopt after the last; a part longer than the batch runs in batches.
  using BatchSource = std::function<std::optional<std::vector<ColumnPtr>>()>;
  void run_stream(const BatchSource& source, const BatchSink& sink) const;

 private:
  Pipeline();
  std::unique_ptr<Archive> archive_;
  std::unique_ptr<PreparedRecord> record_;
  RunOptions options_;
  std::vector<ColumnSpec> inputs_, outputs_;
  std::vector<std::string> na_values_;
};

}  // namespace vexo_runtime
