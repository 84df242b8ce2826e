#pragma once
// framekit's warnings and its own log lines, both process-wide.
//
// A warning is a condition that does not stop an operation but that the
// caller may want to know about (for example a zip archive of several files
// of which one reader call takes only the first). By default a warning goes
// to the warning handler (standard error when none is set); with
// warnings_as_errors on, it is thrown as FramekitWarning instead, so that a
// strict process stops at the first one.
//
// The core logger, when set, receives the library's own messages about its
// work (the CSV reader's verbose lines of calls that give no logger).
#include <functional>
#include <string>

#include "framekit/base/errors.h"

namespace framekit {

class FramekitWarning : public Error {
  public:
    using Error::Error;
};

using MessageSink = std::function<void(const std::string&)>;

// nullptr restores the default (a line "FramekitWarning: <message>" on
// standard error).
void set_warning_handler(MessageSink handler);
void set_warnings_as_errors(bool on);
bool warnings_as_errors();
// Raises a warning: throws FramekitWarning when warnings are errors, else
// passes the message to the handler.
void warn(const std::string& message);

// nullptr: no core logger (the default).
void set_core_logger(MessageSink logger);
bool has_core_logger();
// Passes the message to the core logger, if any.
void core_log(const std::string& message);

}  // namespace framekit
