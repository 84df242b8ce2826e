#include "vennelcore/report/writer/report_writer.h"

#include <filesystem>

#include "vennelcore/report/messages.h"
#include "vennelcore/storage/files.h"

namespace vennelcore::report {

ReportWriter::ReportWriter(const std::string& tmp_dir)
    : report_path_((std::filesystem::path(tmp_dir) / msg::kReportFile).string()) {
  base_ = report_path_.substr(0, report_path_.size() - 4);  // without ".txt"
}

void ReportWriter::section(const Table& t, const std::string& suffix, bool newline) {
  text_ += render_psql(t);
  if (newline) text_ += "\n";
  if (!suffix.empty()) sidecar(t, suffix);
}

void ReportWriter::sidecar(const Table& t, const std::string& suffix) {
  storage::write_file_replace(base_ + suffix + ".json", sidecar_json(t));
}

void ReportWriter::finish(const logging::LoggerArg& logger, const std::string& header) {
  logging::loggerdata(logger, header);
  Value::List lines;
  std::string body;
  std::size_t start = 0;
  for (;;) {
    const std::size_t nl = text_.find('\n', start);
    const std::string piece = text_.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    lines.emplace_back(piece);
    body += piece + "\n";
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  logging::loggerdata(logger, Value::list(std::move(lines)));
  storage::write_file_replace(report_path_, header + body);
  storage::write_file_replace(base_ + "_description.txt", header);
}

}  // namespace vennelcore::report
