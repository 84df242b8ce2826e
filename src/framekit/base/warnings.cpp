/*
 * Keeps the process-wide warning handler and core logger behind one mutex, with an atomic flag
 * that makes warn throw before any handler is looked up.
 */
#include "framekit/base/warnings.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace framekit {

namespace {

std::mutex g_mutex;
MessageSink g_handler;
MessageSink g_core_logger;
std::atomic<bool> g_as_errors{false};

// Copies the sink under the lock and returns the copy, so callers invoke it unlocked. A handler
// may thus call set_warning_handler itself without deadlock.
MessageSink get(const MessageSink& sink) {
    std::lock_guard lock(g_mutex);
    return sink;
}

}  // namespace

void set_warning_handler(MessageSink handler) {
    std::lock_guard lock(g_mutex);
    g_handler = std::move(handler);
}

void set_warnings_as_errors(bool on) {
    g_as_errors = on;
}
bool warnings_as_errors() {
    return g_as_errors;
}

void warn(const std::string& message) {
    if (g_as_errors) throw FramekitWarning(message);
    MessageSink h = get(g_handler);
    if (h)
        h(message);
    else
        std::fprintf(stderr, "FramekitWarning: %s\n", message.c_str());
}

void set_core_logger(MessageSink logger) {
    std::lock_guard lock(g_mutex);
    g_core_logger = std::move(logger);
}

bool has_core_logger() {
    return static_cast<bool>(get(g_core_logger));
}

void core_log(const std::string& message) {
    MessageSink l = get(g_core_logger);
    if (l) l(message);
}

}  // namespace framekit
