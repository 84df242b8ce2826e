#pragma once
// Stack files: reports of failed tasks, appended to "*.stack" files in a
// task's temporary directory, where the pool that ran the task (or its
// broken-pool diagnosis) finds them.
//
// A report is the failure's text, followed, when the task's output was
// funnelled into files, by " with stderr=(...)" holding the error summary of
// the captured standard error. Files are created mode 0600: the captured
// output may show user data.

#include <cstddef>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/value.h"

namespace vennelcore::process {

// Appends `text` to `file` under an exclusive flock (so concurrent appends
// land whole), creating the file's missing directories first.
void locked_write(const std::filesystem::path& file, std::string_view text);

// None when `file` is not a regular file. Otherwise a list, from the whole
// file however large: every line that
// contains "Error" as read (with its line end), then, as the last element,
// the list of all lines cleaned of library back-trace noise and memory
// reports. Line ends are "\n"; bytes that are not UTF-8 become U+FFFD. With
// `numlines`, at most that many elements.
Value grab_error(const std::filesystem::path& file, std::optional<std::size_t> numlines = std::nullopt);

// The output funnel of a task, as startfunnel gave it (all none without one).
struct FunnelFiles {
  std::optional<std::string> file_stdout{};
  std::optional<std::string> file_stderr{};
  std::optional<int> fh_stdout{};
  std::optional<int> fh_stderr{};
};

// Builds the report of the failure whose text is `e_text`, appends it to
// the stack file (file_stderr + ".stack", or "<tmp_dir>/<uuid4>.stack"
// without a funnel) and returns it.
std::string find_exception(const std::filesystem::path& tmp_dir, std::string_view e_text,
                           const FunnelFiles& funnel = {});

// The plain error a failed task is raised as: of kind "Exception" whatever
// `e` was, with the text of `e` (not the report), the stack of `e`, and `e`
// as its cause, so that a handler can still ask what the task raised
// (is_or_caused_by).
Exception plain_exception_of(std::exception_ptr e);

// Writes the stack file for the exception `e`, then raises
// plain_exception_of(e).
[[noreturn]] void find_raise_exception(const std::filesystem::path& tmp_dir, std::exception_ptr e,
                                       const FunnelFiles& funnel = {});

// The text of an exception as a report shows it (an engine error's str(),
// else what()).
std::string exception_text(std::exception_ptr e);

}  // namespace vennelcore::process
