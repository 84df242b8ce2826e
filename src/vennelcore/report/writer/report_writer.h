#pragma once
// The report text of "ensemble.txt" as its sections build it, the JSON
// sidecars beside it, and the closing write of the report and its one-line
// description file.

#include <string>

#include "vennelcore/logging/helpers.h"
#include "vennelcore/report/tables/table.h"

namespace vennelcore::report {

class ReportWriter {
 public:
  // The report lies in `tmp_dir` as "ensemble.txt".
  explicit ReportWriter(const std::string& tmp_dir);

  void text(const std::string& s) { text_ += s; }
  // The table's "psql" box, then a line feed unless `newline` is false; the
  // sidecar with `suffix` when one is given.
  void section(const Table& t, const std::string& suffix, bool newline = true);
  // Writes the sidecar base + `suffix` + ".json".
  void sidecar(const Table& t, const std::string& suffix);
  // Logs the header and the report lines, writes the report file (header,
  // report text, one more line feed) and the description file (header).
  void finish(const logging::LoggerArg& logger, const std::string& header);

  const std::string& report_text() const { return text_; }
  const std::string& report_path() const { return report_path_; }
  // The report path without its final ".txt".
  const std::string& base() const { return base_; }

 private:
  std::string report_path_, base_, text_;
};

}  // namespace vennelcore::report
