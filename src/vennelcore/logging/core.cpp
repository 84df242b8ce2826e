/*
 * Carries a message from a Logger call to its outputs. The call builds a LogRecord, the logger's
 * filters may drop it, and it then climbs the parent chain to each handler whose level admits it;
 * a handler filters again, formats the record and emits the line. Loggers and handlers guard their
 * lists with their own mutex and work on copies, so filters and writes run with no lock held.
 * Named loggers live in one process-wide registry under a shared root.
 */
#include "vennelcore/logging/core.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <map>

#include <fmt/format.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/shown_text.h"
#include "vennelcore/logging/anonymize.h"
#include "vennelcore/system/files.h"

namespace vennelcore::logging {

std::string level_name(int level) {
  switch (level) {
    case log_levels::NOTSET:
      return "NOTSET";
    case log_levels::DATA:
      return "DATA";
    case log_levels::DEBUG:
      return "DEBUG";
    case log_levels::INFO:
      return "INFO";
    case log_levels::WARNING:
      return "WARNING";
    case log_levels::ERROR:
      return "ERROR";
    case log_levels::CRITICAL:
      return "CRITICAL";
    default:
      return fmt::format("Level {}", level);
  }
}

// ---- Formatter ----

namespace {
template <class P>
P make_literal(std::string text) {
  P p;
  p.literal = std::move(text);
  return p;
}
}  // namespace

// Parses the layout once into pieces, so format only walks a list. "%(levelname)-8s|" becomes a
// left-aligned field of width 8 and then the literal "|"; "%%" stands for one percent sign.
// Malformed syntax raises ValueError here, but an unknown field name is noticed only in format.
Formatter::Formatter(std::string layout) : layout_(std::move(layout)) {
  std::string literal;
  const std::string& s = layout_;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      literal += s[i];
      continue;
    }
    if (i + 1 < s.size() && s[i + 1] == '%') {
      literal += '%';
      ++i;
      continue;
    }
    if (i + 1 >= s.size() || s[i + 1] != '(') raise<ValueError>("bad log layout at {}: {}", i, s);
    auto close = s.find(')', i + 2);
    if (close == std::string::npos) raise<ValueError>("bad log layout, unclosed field: {}", s);
    Piece p;
    p.field = s.substr(i + 2, close - i - 2);
    std::size_t j = close + 1;
    if (j < s.size() && s[j] == '-') {
      p.left = true;
      ++j;
    }
    while (j < s.size() && s[j] >= '0' && s[j] <= '9') p.width = p.width * 10 + (s[j++] - '0');
    if (j >= s.size() || (s[j] != 's' && s[j] != 'd')) raise<ValueError>("bad log layout conversion: {}", s);
    p.conv = s[j];
    // Leaves i on the conversion letter; the loop's own ++i steps past it.
    i = j;
    // Text gathered so far must go in before the field to keep the layout's order. The clear
    // afterwards is needed because a moved-from string has no guaranteed content.
    if (!literal.empty()) pieces_.push_back(make_literal<Piece>(std::move(literal)));
    literal.clear();
    pieces_.push_back(std::move(p));
  }
  if (!literal.empty()) pieces_.push_back(make_literal<Piece>(std::move(literal)));
}

namespace {
// Characters, not bytes, count towards a width (the bars are multi-byte).
std::size_t utf8_length(std::string_view s) {
  // Continuation bytes have the form 10xxxxxx and are skipped, so a three-byte bar counts as one.
  std::size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}
}  // namespace

std::string Formatter::format(const LogRecord& r) const {
  std::string out;
  for (const Piece& p : pieces_) {
    if (p.field.empty()) {
      out += p.literal;
      continue;
    }
    std::string v;
    const std::string& f = p.field;
    if (f == "asctime")
      v = format_log_time(r.created);
    else if (f == "name")
      v = r.name.empty() ? "root" : r.name;
    else if (f == "levelname")
      v = level_name(r.levelno);
    else if (f == "levelno")
      v = std::to_string(r.levelno);
    else if (f == "message")
      v = r.message;
    else if (f == "cpu")
      v = r.cpu;
    else if (f == "gpu")
      v = r.gpu;
    else if (f == "disk")
      v = r.disk;
    else if (f == "memory")
      v = r.memory;
    else if (f == "pid" || f == "process")
      v = std::to_string(r.pid);
    else
      raise<KeyError>(f);
    std::size_t len = utf8_length(v);
    // A width pads but never cuts: at width 8 "INFO" gets four spaces and "CRITICAL" none. The
    // length test also keeps the unsigned subtraction from wrapping.
    std::size_t pad = p.width > 0 && len < static_cast<std::size_t>(p.width) ? p.width - len : 0;
    if (p.left) {
      out += v;
      out.append(pad, ' ');
    } else {
      out.append(pad, ' ');
      out += v;
    }
  }
  // Exception text starts on a line of its own below the message. Masking touches this text only;
  // r.message is put in as it came.
  if (!r.exc_text.empty()) {
    if (out.empty() || out.back() != '\n') out += '\n';
    std::string exc = mask_exception_text_ ? anonymize_message(r.exc_text) : r.exc_text;
    // One final line feed is dropped because FdHandler::emit adds its own.
    if (!exc.empty() && exc.back() == '\n') exc.pop_back();
    out += exc;
  }
  return out;
}

// ---- Handlers ----

void Handler::add_filter(std::shared_ptr<Filter> filter) {
  std::lock_guard lock(mu_);
  filters_.push_back(std::move(filter));
}

void Handler::set_formatter(std::shared_ptr<Formatter> formatter) {
  std::lock_guard lock(mu_);
  formatter_ = std::move(formatter);
}

std::shared_ptr<Formatter> Handler::formatter() const {
  std::lock_guard lock(mu_);
  return formatter_;
}

void Handler::handle(LogRecord& record) {
  if (disk_full_.load(std::memory_order_relaxed)) return;
  std::vector<std::shared_ptr<Filter>> filters;
  std::shared_ptr<Formatter> formatter;
  {
    // Copies are taken under the lock and used after it is released, so a slow write does not
    // block add_filter or set_formatter. The shared pointers keep the objects alive if they are
    // replaced meanwhile.
    std::lock_guard lock(mu_);
    filters = filters_;
    formatter = formatter_;
  }
  for (auto& f : filters)
    if (!f->filter(record)) return;
  try {
    // Without a formatter the bare message is written, and exc_text does not appear. Anything
    // format or emit throws as a std::exception is caught below rather than reaching the code that
    // logged.
    std::string line = formatter ? formatter->format(record) : record.message;
    emit(record, line);
  } catch (const std::exception& e) {
    // The first record a full disk refuses is reported; the rest are not.
    if (system::is_disk_full(e) && disk_full_.exchange(true)) return;
    // The record is lost; say so where a person will see it and go on.
    std::string note = fmt::format("--- Logging error ---\n{}\nMessage: {}\n", e.what(), record.message);
    // Standard error is the last resort, so a failure to write there is swallowed.
    try {
      write_all(2, note);
    } catch (const std::exception&) {
    }
  }
}

FdHandler::FdHandler(int fd, bool owns) : fd_(fd), owns_(owns) {}

FdHandler::~FdHandler() {
  // With owns_ false the descriptor belongs to the caller and stays open.
  if (owns_ && fd_ >= 0) ::close(fd_);
}

// A message may carry the user's text (a column name, a cell): its control
// characters are written as escapes, so that reading the log on a terminal
// never runs an escape sequence from the data.
void FdHandler::emit(const LogRecord&, const std::string& line) {
  // The line feed is added after escaping, as it ends the record and is not part of the data. Text
  // and line feed go out in one write_all call.
  std::string buf = core::escape_terminal_controls(line);
  buf += '\n';
  write_all(fd_, buf);
}

// ---- Logger ----

Logger::Logger(std::string name, std::shared_ptr<Logger> parent)
    : name_(std::move(name)),
      parent_(std::move(parent)),
      level_(parent_ ? log_levels::NOTSET : log_levels::WARNING) {}

void Logger::set_level(int level) {
  std::lock_guard lock(mu_);
  level_ = level;
}

int Logger::level() const {
  std::lock_guard lock(mu_);
  return level_;
}

// NOTSET means "ask the parent". A new named logger starts at NOTSET, so it follows the root,
// which starts at WARNING, until either level is set. Each level is read under its own logger's
// lock, one at a time.
int Logger::effective_level() const {
  for (const Logger* l = this; l; l = l->parent_.get()) {
    int lv = l->level();
    if (lv != log_levels::NOTSET) return lv;
  }
  return log_levels::NOTSET;
}

void Logger::add_handler(std::shared_ptr<Handler> handler) {
  std::lock_guard lock(mu_);
  handlers_.push_back(std::move(handler));
}

void Logger::remove_handler(const std::shared_ptr<Handler>& handler) {
  std::lock_guard lock(mu_);
  // Matches by pointer, removing each entry for that handler; one that was not added changes
  // nothing.
  std::erase(handlers_, handler);
}

void Logger::clear_handlers() {
  std::lock_guard lock(mu_);
  handlers_.clear();
}

std::vector<std::shared_ptr<Handler>> Logger::handlers() const {
  std::lock_guard lock(mu_);
  // Returns a copy, so handle can iterate while another thread adds or removes handlers.
  return handlers_;
}

void Logger::add_filter(std::shared_ptr<Filter> filter) {
  std::lock_guard lock(mu_);
  filters_.push_back(std::move(filter));
}

void Logger::clear_filters() {
  std::lock_guard lock(mu_);
  filters_.clear();
}

std::optional<LoggerContext> Logger::context() const {
  std::lock_guard lock(mu_);
  return context_;
}

void Logger::set_context(std::optional<LoggerContext> context) {
  std::lock_guard lock(mu_);
  context_ = std::move(context);
}

void Logger::debug(std::string m) {
  if (is_enabled_for(log_levels::DEBUG)) log_record(log_levels::DEBUG, std::move(m));
}
void Logger::info(std::string m) {
  if (is_enabled_for(log_levels::INFO)) log_record(log_levels::INFO, std::move(m));
}
void Logger::warning(std::string m) {
  if (is_enabled_for(log_levels::WARNING)) log_record(log_levels::WARNING, std::move(m));
}
void Logger::error(std::string m) {
  if (is_enabled_for(log_levels::ERROR)) log_record(log_levels::ERROR, std::move(m));
}
void Logger::exception(std::string m, std::string exc_text) {
  if (is_enabled_for(log_levels::ERROR)) log_record(log_levels::ERROR, std::move(m), std::move(exc_text));
}
void Logger::data(std::string m) {
  // No level check here, unlike the other calls: DATA records are held back only by filters,
  // handler levels or `disabled`.
  log_record(log_levels::DATA, std::move(m));
}

// Fills in name, time and process id at the moment of the call. The cpu, gpu, disk and memory
// texts are not set here.
void Logger::log_record(int level, std::string message, std::string exc_text) {
  LogRecord r;
  r.name = name_;
  r.levelno = level;
  r.message = std::move(message);
  r.exc_text = std::move(exc_text);
  r.created = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  r.pid = static_cast<long>(::getpid());
  handle(r);
}

void Logger::handle(LogRecord& record) {
  if (disabled) return;
  std::vector<std::shared_ptr<Filter>> filters;
  {
    std::lock_guard lock(mu_);
    filters = filters_;
  }
  // Only the filters of the logger that was called run; those of its ancestors are not consulted.
  // A filter receives the record by reference, so its changes are seen by all later filters and
  // handlers.
  for (auto& f : filters)
    if (!f->filter(record)) return;
  // Ancestors' own levels are ignored on the way up; only each handler's level counts. A logger
  // with propagate off still serves its own handlers before the walk stops.
  for (Logger* l = this; l; l = l->parent_.get()) {
    for (auto& h : l->handlers())
      if (record.levelno >= h->level()) h->handle(record);
    if (!l->propagate) break;
  }
}

namespace {
struct Registry {
  std::mutex mu;
  std::shared_ptr<Logger> root = std::make_shared<Logger>("", nullptr);
  std::map<std::string, std::shared_ptr<Logger>, std::less<>> named;
};
Registry& registry() {
  // Built on first use, so loggers can be requested during static initialisation of other units.
  static Registry r;
  return r;
}
}  // namespace

std::shared_ptr<Logger> root_logger() {
  // Needs no lock, since the root pointer is not reassigned after construction.
  return registry().root;
}

std::shared_ptr<Logger> get_logger(std::string_view name) {
  auto& r = registry();
  if (name.empty()) return r.root;
  // Held over both lookup and insertion, so two threads asking for the same new name get the same
  // logger.
  std::lock_guard lock(r.mu);
  auto it = r.named.find(name);
  if (it != r.named.end()) return it->second;
  // Names are flat: "a.b" gets the root as its parent, not "a".
  auto l = std::make_shared<Logger>(std::string(name), r.root);
  r.named.emplace(std::string(name), l);
  return l;
}

}  // namespace vennelcore::logging
