#pragma once
// Which CUDA runtime and cuDNN library the host offers, against the versions
// the engine needs (CUDA 9.0, cuDNN 7.2.1). The library cache (`ldconfig
// -v`) is read first, then $CUDA_HOME/version.txt and the strings of
// $CUDA_HOME/lib64/libcudnn.so. The text steps the system runs as shell
// pipelines are done here on the captured output.

#include <optional>
#include <string>

#include "vennelcore/logging/helpers.h"

namespace vennelcore::host {

struct CudaVersions {
  double cuda_version = 0.0;
  std::string full_cuda_version = "0.0.0";
  std::string cudnn_version = "0.0.0";
  bool cmismatch = true;
  bool cuda_mismatch = true;
  bool cudnn_mismatch = true;
};

// Logs what it found at info. A failure to determine the versions logs an
// error line and, with `fatal` and GPUs configured, throws ExitRequest(-1);
// otherwise the values as far as they were set are returned.
CudaVersions check_cuda_version(const logging::LoggerArg& logger = nullptr, bool fatal = false);

// The steps on captured text (`ldconfig -v` output, version.txt, strings).
// Field `field` (1 or 3) of the first line naming `lib`.
std::string ldconfig_field(const std::string& ldconfig_out, const std::string& lib, int field);
// "libcudart.so.9.0" -> "9.0": the last two dot-separated parts.
std::string last_two_parts(const std::string& soname);
// Every match of "<lib>\.so." (the last dot any character) removed.
std::string strip_so_prefix(const std::string& file, const std::string& lib);
// The version word of a version.txt text; `drop_last` cuts its last part.
std::string version_file_word(const std::string& text, bool drop_last);
// Pieces 3-5 of the text split at "_", joined with ".".
std::string cudnn_from_strings(const std::string& text);
// The printable runs (4 or more characters) of `bytes` that hold `word`,
// one a line.
std::string strings_holding(const std::string& bytes, const std::string& word);

}  // namespace vennelcore::host
