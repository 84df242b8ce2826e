#include "vennelcore/logging/header.h"

#include <fmt/format.h>

#include "vennelcore/system/procfs.h"

namespace vennelcore::logging {

std::string logger_header(bool server, bool anonymized) {
  const std::string rule(79, '-');
  const std::string indent(16, ' ');
  std::string h;
  h += "This log file was written by the vennel engine; keep it with the experiment it describes.\n";
  h += "\n";
  h += rule + "\n";
  h += "\n";
  h += fmt::format("{}QIRO TORVANE {} LOGFILE {}\n", indent, server ? "SERVER" : "EXPERIMENT",
                   anonymized ? "(ANONYMIZED)" : "");
  h += "\n";
  h += "\n";
  h += std::string(27, ' ') + "NOTICE\n";
  h += "\n";
  h += indent + "The content of this file is confidential and may name the data\n";
  h += indent + "it was made from; share it only with those entitled to that data.\n";
  h += "\n";
  h += indent + "Questions: contact the administrator of this installation.\n";
  h += "\n";
  h += rule + "\n";
  // Read afresh at every call, by its bare name in the working directory.
  // A LICENSE that cannot be read leaves the banner alone.
  if (auto license = system::procfs::read_text_file("LICENSE")) h += *license;
  return h;
}

}  // namespace vennelcore::logging
