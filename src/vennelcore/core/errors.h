#pragma once
// Error kinds of the engine.
//
// Every error the engine raises is a `vennelcore::Error`: a kind name as the
// rest of the system spells it ("ValueError", "InvalidDataError", ...), the
// message, and the call stack captured where the error was built. The C++
// classes form the same hierarchy as the kinds they stand for wherever a
// handler catches a group (a `catch (const LookupError&)` receives both
// `KeyError` and `IndexError`; `catch (const Exception&)` receives every
// ordinary kind, as `except Exception` does).
//
// Errors cross process boundaries as an `ErrorRecord` (kind, message, stack
// text, and the same for each error it was raised from) and are rebuilt as
// the same C++ classes by `rethrow`.
//
// `ExitRequest` and `Interrupted` are deliberately not `std::exception`s: code
// that catches ordinary failures must let a requested exit or an interruption
// pass through untouched.

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace vennelcore {

namespace detail {
struct StackCapture;
}

// Base of every engine error. Never thrown as itself: throw one of the kinds
// below (or `Exception` for the plain general error).
class Error : public std::exception {
 public:
  const char* what() const noexcept override { return message_.c_str(); }

  // Kind name as the system spells it, e.g. "ValueError".
  const std::string& kind() const noexcept { return kind_; }
  const std::string& message() const noexcept { return message_; }

  // The stack where the error was built, one frame a line, the outermost call
  // first and the frame that built the error last. Symbolising is
  // costly, so it happens on first request and is then kept. An error rebuilt
  // from another process reports that process's stack.
  const std::string& stack_text() const;

  // The text `str(e)` gives for this error: the message, except for kinds
  // that show it otherwise (a KeyError shows the quoted key).
  virtual std::string py_str() const { return message_; }

  // The last line of a traceback: "Kind: text", or "Kind" alone when the text
  // is empty.
  std::string traceback_line() const;

  // Replaces the captured stack with a stack recorded elsewhere (used when an
  // error is rebuilt from another process).
  void set_stack_text(std::string text);

  // The error this one was raised from (`raise ... from e`), or null.
  const std::exception_ptr& cause() const noexcept { return cause_; }
  void set_cause(std::exception_ptr cause) { cause_ = std::move(cause); }

 protected:
  Error(std::string kind, std::string message);

 private:
  std::string kind_;
  std::string message_;
  // Shared so that copying an error (as throwing and catching do) is cheap and
  // the symbolised text is computed once for all copies.
  std::shared_ptr<detail::StackCapture> stack_;
  std::exception_ptr cause_;
};

// True when `error`, or an error it was raised from (its cause, the cause's
// cause...), is of kind `E`: a task's data error stays recognisable after a
// wrapper has raised a plain error from it.
template <class E>
bool is_or_caused_by(const std::exception& error) {
  if (dynamic_cast<const E*>(&error) != nullptr) return true;
  const auto* own = dynamic_cast<const Error*>(&error);
  std::exception_ptr next = own != nullptr ? own->cause() : nullptr;
  while (next) {
    try {
      std::rethrow_exception(next);
    } catch (const E&) {
      return true;
    } catch (const Error& e) {
      next = e.cause();
    } catch (...) {
      return false;
    }
  }
  return false;
}

// Defines a kind `Name` derived from `Base`, with a public constructor taking
// the message and a protected one that lets subclasses pass their own kind.
#define VZ_DEFINE_ERROR_KIND(Name, Base)                                                       \
  class Name : public Base {                                                                   \
   public:                                                                                     \
    static constexpr std::string_view kind_name = #Name;                                       \
    explicit Name(std::string message) : Base(std::string(kind_name), std::move(message)) {}   \
                                                                                               \
   protected:                                                                                  \
    Name(std::string kind, std::string message) : Base(std::move(kind), std::move(message)) {} \
  }

// The plain general error ("Exception"), and the base of all ordinary kinds.
// An error of a kind this process does not know is rebuilt as an `Exception`
// that keeps the foreign kind name (the two-argument constructor).
class Exception : public Error {
 public:
  static constexpr std::string_view kind_name = "Exception";
  explicit Exception(std::string message) : Error(std::string(kind_name), std::move(message)) {}
  Exception(std::string kind, std::string message) : Error(std::move(kind), std::move(message)) {}
};

VZ_DEFINE_ERROR_KIND(ValueError, Exception);
VZ_DEFINE_ERROR_KIND(TypeError, Exception);
VZ_DEFINE_ERROR_KIND(LookupError, Exception);
VZ_DEFINE_ERROR_KIND(IndexError, LookupError);
VZ_DEFINE_ERROR_KIND(AssertionError, Exception);
VZ_DEFINE_ERROR_KIND(RuntimeError, Exception);
VZ_DEFINE_ERROR_KIND(NotImplementedError, RuntimeError);
VZ_DEFINE_ERROR_KIND(RecursionError, RuntimeError);
VZ_DEFINE_ERROR_KIND(OSError, Exception);
VZ_DEFINE_ERROR_KIND(FileNotFoundError, OSError);
VZ_DEFINE_ERROR_KIND(FileExistsError, OSError);
VZ_DEFINE_ERROR_KIND(TimeoutError, OSError);
VZ_DEFINE_ERROR_KIND(EOFError, Exception);
VZ_DEFINE_ERROR_KIND(ArithmeticError, Exception);
VZ_DEFINE_ERROR_KIND(OverflowError, ArithmeticError);
VZ_DEFINE_ERROR_KIND(ZeroDivisionError, ArithmeticError);
VZ_DEFINE_ERROR_KIND(AttributeError, Exception);
VZ_DEFINE_ERROR_KIND(MemoryError, Exception);
// Warnings raised as errors (a refused, superseded operation).
VZ_DEFINE_ERROR_KIND(Warning, Exception);
VZ_DEFINE_ERROR_KIND(DeprecationWarning, Warning);
// Errors reported by the gradient-boosting library, with its message.
VZ_DEFINE_ERROR_KIND(XGBoostError, Exception);
// The engine's own kinds.
VZ_DEFINE_ERROR_KIND(InvalidDataError, ValueError);
VZ_DEFINE_ERROR_KIND(InvalidSoftError, ValueError);
VZ_DEFINE_ERROR_KIND(NoError, ValueError);
// Arguments of an experiment that contradict each other or the data: an
// invalid value, so a handler of ValueError catches it as it does InvalidDataError.
VZ_DEFINE_ERROR_KIND(IllegalArgumentError, ValueError);

// A missing key. `str()` of a KeyError is the repr of its key, so a KeyError
// built from a text key shows it quoted ("'x'"). For keys that are not texts
// (an int, a tuple) build it with `with_key_repr` and the key's repr.
class KeyError : public LookupError {
 public:
  static constexpr std::string_view kind_name = "KeyError";
  explicit KeyError(std::string key);
  static KeyError with_key_repr(std::string key_repr);
  std::string py_str() const override { return key_repr_; }

 private:
  struct ReprTag {};
  KeyError(ReprTag, std::string key_repr);
  std::string key_repr_;
};

// Base of the interpretation library's errors: a message and an optional
// suggestion. Its text is the message, or "message - suggestion" when the
// suggestion is non-empty; the suggestion is kept unchanged (none stays none,
// the empty text stays empty).
class LumexError : public Exception {
 public:
  static constexpr std::string_view kind_name = "LumexError";
  explicit LumexError(std::string message, std::optional<std::string> suggestion = std::nullopt)
      : LumexError(std::string(kind_name), std::move(message), std::move(suggestion)) {}

  // Tag for rebuilding an error whose text is already final (one recorded in
  // another process): the suggestion is kept but not appended again.
  struct FinalText {};
  LumexError(FinalText tag, std::string text, std::optional<std::string> suggestion)
      : LumexError(tag, std::string(kind_name), std::move(text), std::move(suggestion)) {}

  const std::optional<std::string>& suggestion() const noexcept { return suggestion_; }

 protected:
  LumexError(std::string kind, std::string message, std::optional<std::string> suggestion);
  LumexError(FinalText, std::string kind, std::string text, std::optional<std::string> suggestion)
      : Exception(std::move(kind), std::move(text)), suggestion_(std::move(suggestion)) {}

 private:
  std::optional<std::string> suggestion_;
};

#define VZ_DEFINE_LUMEX_KIND(Name, Base)                                                           \
  class Name : public Base {                                                                       \
   public:                                                                                         \
    static constexpr std::string_view kind_name = #Name;                                           \
    explicit Name(std::string message, std::optional<std::string> suggestion = std::nullopt)       \
        : Base(std::string(kind_name), std::move(message), std::move(suggestion)) {}               \
    Name(FinalText tag, std::string text, std::optional<std::string> suggestion)                   \
        : Base(tag, std::string(kind_name), std::move(text), std::move(suggestion)) {}             \
                                                                                                   \
   protected:                                                                                      \
    Name(std::string kind, std::string message, std::optional<std::string> suggestion)             \
        : Base(std::move(kind), std::move(message), std::move(suggestion)) {}                      \
    Name(FinalText tag, std::string kind, std::string text, std::optional<std::string> suggestion) \
        : Base(tag, std::move(kind), std::move(text), std::move(suggestion)) {}                    \
  }

VZ_DEFINE_LUMEX_KIND(LumexPredictMethodError, LumexError);
VZ_DEFINE_LUMEX_KIND(LumexTypeError, LumexError);
VZ_DEFINE_LUMEX_KIND(LumexUnsupportedError, LumexError);
VZ_DEFINE_LUMEX_KIND(LumexUnsupportedOperationError, LumexUnsupportedError);
VZ_DEFINE_LUMEX_KIND(LumexUnsupportedDataFormatError, LumexUnsupportedError);
VZ_DEFINE_LUMEX_KIND(LumexJsonSerializationError, LumexError);
VZ_DEFINE_LUMEX_KIND(LumexJsonDeserializationError, LumexError);

// A request to end the process with an exit code (what `sys.exit` asks for).
// Not a std::exception on purpose: ordinary handlers must not swallow it.
class ExitRequest {
 public:
  explicit ExitRequest(int code = 0, std::string message = {}) : code_(code), message_(std::move(message)) {}
  int code() const noexcept { return code_; }
  const std::string& message() const noexcept { return message_; }

 private:
  int code_;
  std::string message_;
};

// The user or a signal interrupted the work (a keyboard interrupt). Not a
// std::exception, for the same reason as ExitRequest.
class Interrupted {
 public:
  explicit Interrupted(std::string message = {}) : message_(std::move(message)) {}
  const std::string& message() const noexcept { return message_; }

 private:
  std::string message_;
};

// Builds and throws kind `E` with a fmt-formatted message:
//   raise<ValueError>("bad value {}", v);
// With no arguments the text is taken as it is (braces included):
//   raise<ValueError>(message);
template <class E, class... Args>
requires(sizeof...(Args) > 0) [[noreturn]] void raise(fmt::format_string<Args...> format, Args&&... args) {
  throw E(fmt::format(format, std::forward<Args>(args)...));
}

template <class E>
[[noreturn]] void raise(std::string message) {
  throw E(std::move(message));
}

// An error as it crosses a process boundary.
struct ErrorRecord {
  std::string kind;
  std::string message;
  std::string stack_text;
  // Set only for the LumexError family.
  std::optional<std::string> suggestion;
  // `str(e)` where it differs from the message (a KeyError's quoted key).
  std::optional<std::string> py_text;
  // The errors it was raised from, the direct cause first (each with no
  // causes of its own here).
  std::vector<ErrorRecord> causes;

  bool operator==(const ErrorRecord&) const = default;
};

// Records an error for sending to another process. Engine errors keep their
// kind; other exceptions map by their type: std::bad_alloc → "MemoryError",
// std::out_of_range → "IndexError", std::invalid_argument and
// std::domain_error → "ValueError", std::overflow_error → "OverflowError",
// anything else → "Exception". The stack text of a non-engine exception is
// empty (it was not captured when it was thrown). The error's causes are
// recorded with it.
ErrorRecord record_of(const std::exception& error);

// Throws the error a record describes, as the same C++ kind when the kind is
// known here, else as an `Exception` keeping the record's kind name. Message
// and stack text are those of the record; its causes are rebuilt the same
// way and chained behind it.
[[noreturn]] void rethrow(const ErrorRecord& record);

// True when `kind` names one of the kinds `rethrow` rebuilds as its own class.
bool is_known_error_kind(std::string_view kind);

// The text `str(e)` gives for any exception, and the "Kind: text" line that
// ends a traceback of it (kinds as `record_of` maps them).
std::string py_str_of_error(const std::exception& error);
std::string traceback_line_of(const std::exception& error);

namespace detail {
[[noreturn]] void assertion_failed(std::string message);
}

}  // namespace vennelcore

// Always-on check: raises AssertionError with `msg` as its message when
// `cond` is false, as `assert cond, msg` does. `msg` is anything convertible
// to std::string and is only evaluated on failure.
#define VZ_ASSERT(cond, msg)                                    \
  do {                                                          \
    if (!(cond)) [[unlikely]] {                                 \
      ::vennelcore::detail::assertion_failed(std::string(msg)); \
    }                                                           \
  } while (false)
