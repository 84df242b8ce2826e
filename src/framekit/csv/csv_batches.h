#pragma once
// Reading a delimited text file a run of rows at a time, so that a reader
// holds one run of rows, not the whole file. A regular file that is not
// compressed is read block by block; any other input (a pipe, a compressed
// file) is opened and decoded as read_csv does, and only its parsing goes a
// run of rows at a time.
//
// The first line that is not blank is the header. Each run of rows is read
// by read_csv's rules with the header line in front (the options' `header`,
// `skip_lines` and `line_number` are set here), so the runs together hold
// the values that one read of the file gives, and messages name the file
// and its own lines.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framekit/csv/csv_reader.h"

namespace framekit {

class CsvBatchReader {
  public:
    static constexpr size_t kBlockBytes = size_t(1) << 20;
    // `sep` must be given in `options`; `batch_rows` 0 reads every row at
    // once; a file is read `block_bytes` at a time. A line longer than
    // `max_line_bytes` (0: no bound) is an InputLimitError, raised as soon
    // as it is read that far, as Input::open raises it.
    CsvBatchReader(const std::string& path, CsvOptions options, size_t batch_rows,
                   size_t block_bytes = kBlockBytes, size_t max_line_bytes = 0);
    CsvBatchReader(CsvBatchReader&&) noexcept;
    ~CsvBatchReader();

    // The next run of at most batch_rows rows, under the header's names;
    // nullopt after the last. The first call gives a frame even for a file
    // of a header alone (no rows).
    std::optional<Frame> next();
    // The header's names as the file writes them (quotes removed, a
    // repeated name kept as it is, where the frames give it a suffix).
    std::vector<std::string> header_names();

    struct State;

  private:
    std::unique_ptr<State> s_;
};

}  // namespace framekit
