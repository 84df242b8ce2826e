#include "vennelcore/core/errors.h"

#include <array>
#include <mutex>
#include <new>
#include <stdexcept>
#include <typeinfo>

// The only file that includes the stack library: its header is heavy and
// drags platform headers in.
#include <boost/stacktrace.hpp>

#include "vennelcore/core/pytext.h"

namespace vennelcore {

namespace detail {

// Either frames captured here (symbolised on first request) or a text that
// came from elsewhere.
struct StackCapture {
  boost::stacktrace::stacktrace frames;
  std::once_flag rendered;
  std::string text;

  // Frames of the error machinery itself are dropped when rendering; the
  // extra depth leaves room for them.
  StackCapture() : frames(1, 80) {}
  explicit StackCapture(std::string given) : frames(0, 0), text(std::move(given)) {
    std::call_once(rendered, [] {});
  }
};

void assertion_failed(std::string message) {
  throw AssertionError(std::move(message));
}

}  // namespace detail

Error::Error(std::string kind, std::string message)
    : kind_(std::move(kind)),
      message_(std::move(message)),
      stack_(std::make_shared<detail::StackCapture>()) {}

namespace {

bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// The constructor of an error kind ("vennelcore::ValueError::ValueError(...)"),
// which names no source file where it was not inlined.
bool is_kind_constructor(std::string_view name) {
  constexpr std::string_view prefix = "vennelcore::";
  if (!name.starts_with(prefix)) return false;
  name.remove_prefix(prefix.size());
  const auto colons = name.find("::");
  if (colons == std::string_view::npos) return false;
  const std::string_view kind = name.substr(0, colons);
  const std::string_view rest = name.substr(colons + 2);
  const bool is_kind = kind.ends_with("Error") || kind == "Exception" || kind.ends_with("Warning");
  return is_kind && rest.starts_with(kind) && rest.substr(kind.size()).starts_with("(");
}

// A frame of the capture itself: the error constructors (inline in errors.h),
// this file, the shared-pointer allocation and the stack library.
bool is_machinery_frame(const boost::stacktrace::frame& frame) {
  const std::string file = frame.source_file();
  if (ends_with(file, "vennelcore/core/errors.h") || ends_with(file, "vennelcore/core/errors.cpp"))
    return true;
  if (file.find("/boost/") != std::string::npos || file.find("/c++/") != std::string::npos) return true;
  const std::string name = frame.name();
  return name.starts_with("boost::stacktrace") || name.starts_with("std::") ||
         name.starts_with("vennelcore::detail::") || name.starts_with("vennelcore::Error::") ||
         is_kind_constructor(name);
}

// The frames from the outermost call to the point where the error was built,
// as a traceback reads ("most recent call last"). The stack library lists them
// the other way round.
std::string render(const boost::stacktrace::stacktrace& frames) {
  const std::size_t count = frames.size();
  std::size_t innermost = 0;
  while (innermost < count && is_machinery_frame(frames[innermost])) ++innermost;
  if (innermost == count) innermost = 0;
  std::string text;
  std::size_t line = 0;
  for (std::size_t i = count; i-- > innermost;) {
    text += fmt::format("{:2}# {}\n", line++, boost::stacktrace::to_string(frames[i]));
  }
  return text;
}

}  // namespace

const std::string& Error::stack_text() const {
  detail::StackCapture& capture = *stack_;
  std::call_once(capture.rendered, [&capture] { capture.text = render(capture.frames); });
  return capture.text;
}

void Error::set_stack_text(std::string text) {
  stack_ = std::make_shared<detail::StackCapture>(std::move(text));
}

std::string Error::traceback_line() const {
  std::string text = py_str();
  if (text.empty()) return kind_;
  return kind_ + ": " + text;
}

KeyError::KeyError(std::string key)
    : LookupError(std::string(kind_name), key), key_repr_(core::py_repr_string(key)) {}

KeyError::KeyError(ReprTag, std::string key_repr)
    : LookupError(std::string(kind_name), key_repr), key_repr_(std::move(key_repr)) {}

KeyError KeyError::with_key_repr(std::string key_repr) {
  return KeyError(ReprTag{}, std::move(key_repr));
}

LumexError::LumexError(std::string kind, std::string message, std::optional<std::string> suggestion)
    : Exception(std::move(kind),
                suggestion && !suggestion->empty() ? message + " - " + *suggestion : message),
      suggestion_(std::move(suggestion)) {}

namespace {

using Rebuild = void (*)(const ErrorRecord&, std::exception_ptr cause);

template <class E>
[[noreturn]] void rebuild_plain(const ErrorRecord& record, std::exception_ptr cause) {
  E error(record.message);
  error.set_stack_text(record.stack_text);
  error.set_cause(std::move(cause));
  throw error;
}

template <class E>
[[noreturn]] void rebuild_lumex(const ErrorRecord& record, std::exception_ptr cause) {
  E error(LumexError::FinalText{}, record.message, record.suggestion);
  error.set_stack_text(record.stack_text);
  error.set_cause(std::move(cause));
  throw error;
}

[[noreturn]] void rebuild_key_error(const ErrorRecord& record, std::exception_ptr cause) {
  // A key shown unquoted was built from its repr (a non-text key).
  KeyError error = record.py_text && *record.py_text == record.message
                       ? KeyError::with_key_repr(record.message)
                       : KeyError(record.message);
  error.set_stack_text(record.stack_text);
  error.set_cause(std::move(cause));
  throw error;
}

struct KindEntry {
  std::string_view name;
  Rebuild rebuild;
};

template <class E>
constexpr KindEntry plain() {
  return {E::kind_name, &rebuild_plain<E>};
}

template <class E>
constexpr KindEntry lumex() {
  return {E::kind_name, &rebuild_lumex<E>};
}

constexpr std::array kKinds{
    plain<Exception>(),
    plain<ValueError>(),
    plain<TypeError>(),
    plain<LookupError>(),
    KindEntry{KeyError::kind_name, &rebuild_key_error},
    plain<IndexError>(),
    plain<AssertionError>(),
    plain<RuntimeError>(),
    plain<NotImplementedError>(),
    plain<RecursionError>(),
    plain<OSError>(),
    plain<FileNotFoundError>(),
    plain<FileExistsError>(),
    plain<TimeoutError>(),
    plain<EOFError>(),
    plain<ArithmeticError>(),
    plain<OverflowError>(),
    plain<ZeroDivisionError>(),
    plain<AttributeError>(),
    plain<MemoryError>(),
    plain<Warning>(),
    plain<DeprecationWarning>(),
    plain<XGBoostError>(),
    plain<InvalidDataError>(),
    plain<InvalidSoftError>(),
    plain<NoError>(),
    plain<IllegalArgumentError>(),
    lumex<LumexError>(),
    lumex<LumexPredictMethodError>(),
    lumex<LumexTypeError>(),
    lumex<LumexUnsupportedError>(),
    lumex<LumexUnsupportedOperationError>(),
    lumex<LumexUnsupportedDataFormatError>(),
    lumex<LumexJsonSerializationError>(),
    lumex<LumexJsonDeserializationError>(),
};

const KindEntry* find_kind(std::string_view kind) {
  for (const KindEntry& entry : kKinds) {
    if (entry.name == kind) return &entry;
  }
  return nullptr;
}

// Kind name of an exception that is not an engine error.
std::string_view foreign_kind(const std::exception& error) {
  if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr) return MemoryError::kind_name;
  if (dynamic_cast<const std::out_of_range*>(&error) != nullptr) return IndexError::kind_name;
  if (dynamic_cast<const std::invalid_argument*>(&error) != nullptr) return ValueError::kind_name;
  if (dynamic_cast<const std::domain_error*>(&error) != nullptr) return ValueError::kind_name;
  if (dynamic_cast<const std::overflow_error*>(&error) != nullptr) return OverflowError::kind_name;
  return Exception::kind_name;
}

}  // namespace

bool is_known_error_kind(std::string_view kind) {
  return find_kind(kind) != nullptr;
}

namespace {

// The record of `error` alone, without its causes.
ErrorRecord record_of_one(const std::exception& error) {
  ErrorRecord record;
  if (const auto* own = dynamic_cast<const Error*>(&error)) {
    record.kind = own->kind();
    record.message = own->message();
    record.stack_text = own->stack_text();
    if (const auto* lumex_error = dynamic_cast<const LumexError*>(own)) {
      record.suggestion = lumex_error->suggestion();
    }
    std::string text = own->py_str();
    if (text != own->message() || dynamic_cast<const KeyError*>(own) != nullptr) {
      record.py_text = std::move(text);
    }
    return record;
  }
  record.kind = std::string(foreign_kind(error));
  record.message = error.what();
  return record;
}

[[noreturn]] void rethrow_one(const ErrorRecord& record, std::exception_ptr cause) {
  if (const KindEntry* entry = find_kind(record.kind)) entry->rebuild(record, std::move(cause));
  Exception error(record.kind, record.message);
  error.set_stack_text(record.stack_text);
  error.set_cause(std::move(cause));
  throw error;
}

}  // namespace

ErrorRecord record_of(const std::exception& error) {
  ErrorRecord record = record_of_one(error);
  const auto* own = dynamic_cast<const Error*>(&error);
  std::exception_ptr next = own != nullptr ? own->cause() : nullptr;
  while (next) {
    try {
      std::rethrow_exception(next);
    } catch (const std::exception& cause) {
      record.causes.push_back(record_of_one(cause));
      const auto* cause_own = dynamic_cast<const Error*>(&cause);
      next = cause_own != nullptr ? cause_own->cause() : nullptr;
    } catch (...) {
      next = nullptr;
    }
  }
  return record;
}

void rethrow(const ErrorRecord& record) {
  // The chain is rebuilt from its far end, so each error can hold the one
  // it was raised from.
  std::exception_ptr cause;
  for (auto it = record.causes.rbegin(); it != record.causes.rend(); ++it) {
    try {
      rethrow_one(*it, cause);
    } catch (...) {
      cause = std::current_exception();
    }
  }
  rethrow_one(record, std::move(cause));
}

std::string py_str_of_error(const std::exception& error) {
  if (const auto* own = dynamic_cast<const Error*>(&error)) return own->py_str();
  return error.what();
}

std::string traceback_line_of(const std::exception& error) {
  if (const auto* own = dynamic_cast<const Error*>(&error)) return own->traceback_line();
  std::string text = error.what();
  std::string kind(foreign_kind(error));
  if (text.empty()) return kind;
  return kind + ": " + text;
}

}  // namespace vennelcore
