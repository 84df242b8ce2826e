#pragma once
// Capture of standard output and standard error (descriptors 1 and 2, so the
// output of native code and of child processes too) into files.
//
// File funnels keep their capture files (the task tracer reads them);
// pipe funnels read their files back, delete them and return the text.
// Funnels nest last-in-first-out and are never started from two threads at
// once: descriptors 1 and 2 belong to the whole process.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vennelcore::logging {

using SavedFds = std::pair<std::optional<int>, std::optional<int>>;

struct FunnelStart {
  // Duplicates of descriptors 1 and 2 as they were; none when funnels are off
  // or every trial for that stream failed.
  SavedFds pipes;
  // Start time from startreport, for endfunnel.
  double t = 0;
  std::optional<std::string> file_stdout;
  std::optional<std::string> file_stderr;
  // The descriptors the captures stand on (1 and 2); none as for `pipes`.
  std::optional<int> fh_stdout;
  std::optional<int> fh_stderr;
};

// With `enable_funnel` on, points 1 and 2 at "<path>/<title>_<start time>.stdout"
// and ".stderr" (the null device for verbosity 0 or `quiet_funnel`), then runs
// the start report. Capture files are mode 0600 and written from their first
// byte (one left from a funnel of the same title and start time is not cut);
// a created directory gets 0700. If the start report fails the descriptors are put back
// before the error leaves.
FunnelStart startfunnel(const std::filesystem::path& path, std::string_view title, int verbose = 1);

// Runs the end report into the capture, then puts 1 and 2 back and closes the
// saved duplicates, marking its stages in the process title.
void endfunnel(const SavedFds& pipes, std::string_view title, double t, int verbose = 1);

// After endfunnel: deletes the funnel's capture files that caught nothing,
// so that thousands of short tasks leave no empty files behind. A file that
// holds anything is kept for the task tracer and the logs archive.
void remove_empty_captures(const FunnelStart& funnel);

// Ends the funnel on every way out of a scope.
class FunnelGuard {
 public:
  FunnelGuard(const std::filesystem::path& path, std::string title, int verbose = 1);
  ~FunnelGuard();
  FunnelGuard(const FunnelGuard&) = delete;
  FunnelGuard& operator=(const FunnelGuard&) = delete;
  const FunnelStart& start() const { return start_; }
  // Ends the funnel now (once).
  void end();

 private:
  FunnelStart start_;
  std::string title_;
  int verbose_;
  bool ended_ = false;
};

// A capture for one of many short steps that write into one folder, leaving
// the files a FunnelGuard followed by remove_empty_captures leaves: what the
// step printed ends in "<path>/<title>_<start time>.stdout" and ".stderr"
// (mode 0600), and a stream that caught nothing leaves no file. The streams
// are caught in two unnamed scratch files of the process in that folder,
// kept open and emptied after each capture, so that a capture creates and
// deletes no file unless something was printed. A capture nested in another
// one of the same folder, one at verbosity 0 or with funnels off, and one
// whose scratch files cannot be made are a FunnelGuard's.
struct CaptureScratch;
class KeptFunnelGuard {
 public:
  KeptFunnelGuard(const std::filesystem::path& path, std::string title, int verbose = 1);
  ~KeptFunnelGuard();
  KeptFunnelGuard(const KeptFunnelGuard&) = delete;
  KeptFunnelGuard& operator=(const KeptFunnelGuard&) = delete;
  const FunnelStart& start() const;
  // Ends the capture now (once): the end report, 1 and 2 put back, and what
  // was caught written to its files.
  void end();

 private:
  std::unique_ptr<FunnelGuard> plain_;
  CaptureScratch* scratch_ = nullptr;
  FunnelStart start_;
  std::string title_;
  int verbose_;
  bool ended_ = false;
};

// The clock whose reading (seconds since the epoch) names the capture files,
// the wall clock unless replaced; tests replace it to start two funnels at
// the same time. Null puts the wall clock back. Returns the replaced clock.
using FunnelClock = double (*)();
FunnelClock set_funnel_clock(FunnelClock clock);

// Flushes every C stdio output stream and the C++ standard streams.
void flush();

struct PipeFunnel {
  int old1 = -1;
  int old2 = -1;
  std::string file_stdout;
  std::string file_stderr;
  int fh_stdout = -1;
  int fh_stderr = -1;
};

// Points 1 and 2 at "<tmp_dir>/<uuid4>.stdout" and ".stderr" (tmp_dir created
// with its parents). A failure part-way puts back what was already changed.
PipeFunnel startfunnel_pipe(const std::filesystem::path& tmp_dir = "./");

// Puts 1 and 2 back, reads both captures whole (line ends as "\n", bytes that
// are not UTF-8 replaced by U+FFFD), deletes them and returns
// (stdout text, stderr text).
std::pair<std::string, std::string> endfunnel_pipe(const PipeFunnel& pipes);

// The canonical text of a random version-4 UUID.
std::string uuid4_text();

}  // namespace vennelcore::logging
