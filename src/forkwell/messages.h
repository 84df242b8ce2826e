#pragma once
// The service's fixed texts: log lines, HTTP answers and query errors.
#include <string_view>

namespace forkwell::msg {

// Lifetime.
inline constexpr std::string_view kListening = "Proxy server listening at";
inline constexpr std::string_view kStartupFailed = "Proxy server startup failed:";
inline constexpr std::string_view kShutDown = "Shut down gracefully.";

// Children.
inline constexpr std::string_view kSpawn = "(spawn)";
inline constexpr std::string_view kExit = "(exit)";
inline constexpr std::string_view kUnloading = "(unused, unloading)";
inline constexpr std::string_view kQuitting = "(quitting)";
inline constexpr std::string_view kQuit = "(quit)";
inline constexpr std::string_view kFramingLost = "(answer framing lost, killed)";
inline constexpr std::string_view kKilledAfterGrace = "(still running after the grace period, killed)";
inline constexpr std::string_view kStdinFailed = "{}: stdin handle failed: {}";
inline constexpr std::string_view kStdoutFailed = "{}: stdout handle failed: {}";
inline constexpr std::string_view kStartFailed = "{}: start failed: {}";

// Query errors (answered with status 200 and a failure record).
inline constexpr std::string_view kTimedOut = "request timed out after {}";
inline constexpr std::string_view kNotAllowed = "command not allowed";
inline constexpr std::string_view kEmptyCommand = "command not allowed: the command list is empty";
inline constexpr std::string_view kLineBreakInInput = "input must be one line: it holds a carriage return or line feed";
inline constexpr std::string_view kTooManyChildren = "too many children: {} are running";
inline constexpr std::string_view kTooManyWaiting = "too many queries waiting for this command: {}";
inline constexpr std::string_view kChildEnded = "the child ended before answering: {}";
inline constexpr std::string_view kWriteFailed = "write to the child failed: {}";
inline constexpr std::string_view kOutputClosed = "its output closed";
inline constexpr std::string_view kLineTooLong = "an answer line is longer than 65536 bytes";
inline constexpr std::string_view kReadFailed = "reading its output failed: {}";
inline constexpr std::string_view kAnsweredUnasked = "it answered without being asked and was killed";
inline constexpr std::string_view kStoppedAnswering = "it stopped answering and was killed";

// HTTP refusals (plain text).
inline constexpr std::string_view kUnauthorized = "Unauthorized";
inline constexpr std::string_view kMethodNotAllowed = "Method Not Allowed";
inline constexpr std::string_view kNotFound = "Not Found";
inline constexpr std::string_view kBadRequest = "Bad Request: {}";
inline constexpr std::string_view kMethodNotFound = "Bad Request: method not found";
inline constexpr std::string_view kTooLarge = "Request Entity Too Large";
inline constexpr std::string_view kBodyUnread = "Bad Request: the body was cut short or not sent within the request time limit";

// Request decoding.
inline constexpr std::string_view kNotAnObject = "json: the {} must be a JSON object";
inline constexpr std::string_view kBadId = "json: \"id\" must be an unsigned 64-bit integer";
inline constexpr std::string_view kBadMember = "json: \"{}\" must be {}";

// Options and files.
inline constexpr std::string_view kUndefinedOption = "flag provided but not defined: -{}";
inline constexpr std::string_view kMissingValue = "flag needs an argument: -{}";
inline constexpr std::string_view kBadInteger = "invalid value \"{}\" for flag -{}: parse error";
inline constexpr std::string_view kNeedsTokenFile = "-token-file is required: every request must carry its token";
inline constexpr std::string_view kUnreadable = "cannot read {}: {}";
inline constexpr std::string_view kBadAllowList = "allow-list {}: {}";
inline constexpr std::string_view kListenFailed = "listen tcp {}: {}";
inline constexpr std::string_view kPortFileFailed = "write port file {}: {}";
inline constexpr std::string_view kMissingPort = "address {}: missing port in address";
inline constexpr std::string_view kBadPort = "address {}: invalid port";

}  // namespace forkwell::msg
