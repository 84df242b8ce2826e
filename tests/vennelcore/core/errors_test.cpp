/*
 * Pins the error classes: their kind names, messages and stacks, which base classes catch them,
 * and how they are turned into plain records and back. The central path is record_of, which
 * flattens an exception and its causes into an ErrorRecord, and rethrow, which throws the matching
 * class again from it. expect_round_trip runs that path for one error and compares both ends. The
 * last tests cover the two throwables that are no std::exception, and the assertion macro.
 */
#include "vennelcore/core/errors.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

namespace vennelcore {
namespace {

// noinline gives the function a stack frame of its own; once inlined, its name might not appear in
// the captured stack that the test searches.
[[noreturn, gnu::noinline]] void throw_from_a_named_function() {
  throw InvalidDataError("bad column");
}

TEST(Errors, KindMessageAndStack) {
  try {
    throw_from_a_named_function();
  } catch (const ValueError& e) {
    // The handler sees a ValueError reference, but the kind is that of the class that was thrown.
    EXPECT_EQ(e.kind(), "InvalidDataError");
    EXPECT_STREQ(e.what(), "bad column");
    EXPECT_EQ(e.traceback_line(), "InvalidDataError: bad column");
    // The stack is captured where the error was built.
    EXPECT_NE(e.stack_text().find("throw_from_a_named_function"), std::string::npos) << e.stack_text();
  }
  // With an empty message the line is the kind alone, without the colon, as in a Python traceback.
  EXPECT_EQ(ValueError("").traceback_line(), "ValueError");
}

[[gnu::noinline]] void inner_thrower(int depth) {
  if (depth > 0) throw ValueError("deep");
}

[[gnu::noinline]] int outer_caller(int depth) {
  inner_thrower(depth);
  volatile int kept = depth + 1;  // keeps the call from becoming a jump
  return kept;
}

TEST(Errors, StackReadsFromTheOutermostCall) {
  try {
    (void)outer_caller(1);
    FAIL() << "no error";
  } catch (const ValueError& e) {
    const std::string& stack = e.stack_text();
    // The outermost call comes first, as in Python tracebacks and the reverse of what debuggers
    // usually print, so a smaller offset means a frame further out.
    const auto outer = stack.find("outer_caller");
    const auto inner = stack.find("inner_thrower");
    ASSERT_NE(outer, std::string::npos) << stack;
    ASSERT_NE(inner, std::string::npos) << stack;
    EXPECT_LT(outer, inner) << stack;
    // The frame that built the error is the last line.
    const auto last = stack.rfind('\n', stack.size() - 2);
    // last is the newline in front of the final line; its search starts two characters from the
    // end to pass over the closing newline. If the stack has only one line there is no such
    // newline, and the search covers everything from 0.
    EXPECT_NE(stack.find("inner_thrower", last == std::string::npos ? 0 : last), std::string::npos) << stack;
    // rfind with position 0 is a test for a prefix: the numbering starts at 0 with the outermost
    // frame.
    EXPECT_EQ(stack.rfind(" 0# ", 0), 0u) << stack;
  }
}

TEST(Errors, HierarchyCatchesAsPythonDoes) {
  // EXPECT_THROW catches by reference to the named type, so each line passes only if the thrown
  // class is that type or derives from it. Handlers for a base class rely on these relations.
  EXPECT_THROW(throw KeyError("k"), LookupError);
  EXPECT_THROW(throw IndexError("i"), LookupError);
  EXPECT_THROW(throw NotImplementedError("n"), RuntimeError);
  EXPECT_THROW(throw FileNotFoundError("f"), OSError);
  EXPECT_THROW(throw FileExistsError("f"), OSError);
  EXPECT_THROW(throw TimeoutError("t"), OSError);
  EXPECT_THROW(throw OverflowError("o"), ArithmeticError);
  EXPECT_THROW(throw ZeroDivisionError("z"), ArithmeticError);
  EXPECT_THROW(throw NoError("n"), ValueError);
  EXPECT_THROW(throw InvalidSoftError("s"), ValueError);
  EXPECT_THROW(throw LumexUnsupportedDataFormatError("d"), LumexUnsupportedError);
  EXPECT_THROW(throw LumexJsonSerializationError("j"), LumexError);
  EXPECT_THROW(throw XGBoostError("x"), Exception);
  EXPECT_THROW(throw IllegalArgumentError("x"), ValueError);
  EXPECT_THROW(throw TypeError("x"), std::exception);
}

TEST(Errors, RaiseFormatsOnlyWithArguments) {
  // A body that returns normally yields "no error", so a raise that failed to throw shows up as a
  // text mismatch. Errors that are not ValueErrors are not caught here.
  auto message_of = [](const std::function<void()>& body) {
    try {
      body();
    } catch (const ValueError& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  EXPECT_EQ(message_of([] { raise<ValueError>("value {} of {}", 3, "x"); }), "value 3 of x");
  // Without arguments the text is taken literally. Sent through the formatter, {as} would be read
  // as a placeholder, so messages that contain braces depend on this.
  EXPECT_EQ(message_of([] { raise<ValueError>(std::string("kept {as} is")); }), "kept {as} is");
  EXPECT_EQ(message_of([] { raise<ValueError>("literal"); }), "literal");
}

TEST(Errors, PyStrQuotesKeyErrorsOnly) {
  // In Python, str() of a KeyError is the repr of its key, which is why quotes appear here and
  // change to double quotes when the key contains a single one. what() keeps the bare key.
  EXPECT_EQ(KeyError("x").py_str(), "'x'");
  EXPECT_STREQ(KeyError("x").what(), "x");
  EXPECT_EQ(KeyError("it's").py_str(), "\"it's\"");
  EXPECT_EQ(KeyError("x").traceback_line(), "KeyError: 'x'");
  // with_key_repr takes text that is already a repr, so the key 5 is not quoted as the string "5"
  // would be.
  EXPECT_EQ(KeyError::with_key_repr("5").py_str(), "5");
  EXPECT_EQ(ValueError("x").py_str(), "x");
  EXPECT_EQ(py_str_of_error(std::runtime_error("boom")), "boom");
  // A standard exception is reported under the name of its Python counterpart, here IndexError for
  // std::out_of_range.
  EXPECT_EQ(traceback_line_of(std::out_of_range("bad index")), "IndexError: bad index");
}

TEST(Errors, LumexTextAndSuggestion) {
  const LumexError alone("m");
  EXPECT_STREQ(alone.what(), "m");
  EXPECT_FALSE(alone.suggestion().has_value());
  // An empty suggestion and an absent one give the same what(), but they remain distinguishable
  // through suggestion(). Only a non-empty one is joined to the message with " - ".
  const LumexError empty("m", "");
  EXPECT_STREQ(empty.what(), "m");
  EXPECT_EQ(empty.suggestion(), std::optional<std::string>(""));
  const LumexError both("m", "s");
  EXPECT_STREQ(both.what(), "m - s");
  EXPECT_EQ(both.suggestion(), std::optional<std::string>("s"));
  EXPECT_EQ(LumexPredictMethodError("p").kind(), "LumexPredictMethodError");
}

// Each kind name rebuilds the same C++ class with its message and stack.
template <class E>
void expect_round_trip(const E& original) {
  const ErrorRecord record = record_of(original);
  EXPECT_EQ(record.kind, std::string(E::kind_name));
  try {
    rethrow(record);
  } catch (const E& rebuilt) {
    // The handler would also accept a class derived from E, so the exact type is compared as well.
    EXPECT_EQ(typeid(rebuilt), typeid(E)) << record.kind;
    EXPECT_EQ(rebuilt.kind(), original.kind());
    EXPECT_STREQ(rebuilt.what(), original.what());
    EXPECT_EQ(rebuilt.py_str(), original.py_str());
    // The rebuilt error must carry the stack of the original and not one captured inside rethrow.
    EXPECT_EQ(rebuilt.stack_text(), original.stack_text());
    // Recording the rebuilt error again must give an equal record, so an error can be passed on
    // repeatedly without losing anything.
    EXPECT_EQ(record_of(rebuilt), record);
    return;
  } catch (...) {
  }
  // Reached when rethrow returned or threw something that is not an E; the successful path returns
  // from inside the handler.
  ADD_FAILURE() << "not rebuilt as " << E::kind_name;
}

TEST(Errors, RoundTripRebuildsEveryKind) {
  expect_round_trip(Exception("general"));
  expect_round_trip(ValueError("v"));
  expect_round_trip(TypeError("t"));
  expect_round_trip(LookupError("l"));
  expect_round_trip(KeyError("k"));
  // This key is already in repr form. Rebuilding it from the message alone would add quotes and
  // give '(1, 2)' in py_str.
  expect_round_trip(KeyError::with_key_repr("(1, 2)"));
  expect_round_trip(IndexError("i"));
  expect_round_trip(AssertionError("a"));
  expect_round_trip(RuntimeError("r"));
  expect_round_trip(NotImplementedError("n"));
  expect_round_trip(OSError("o"));
  expect_round_trip(FileNotFoundError("f"));
  expect_round_trip(FileExistsError("f"));
  expect_round_trip(TimeoutError("t"));
  expect_round_trip(EOFError("e"));
  expect_round_trip(ArithmeticError("a"));
  expect_round_trip(OverflowError("o"));
  expect_round_trip(ZeroDivisionError("z"));
  expect_round_trip(AttributeError("a"));
  expect_round_trip(MemoryError("m"));
  expect_round_trip(XGBoostError("x"));
  expect_round_trip(InvalidDataError("d"));
  expect_round_trip(InvalidSoftError("s"));
  expect_round_trip(NoError("n"));
  expect_round_trip(IllegalArgumentError("i"));
  // The Lumex errors are tried with a suggestion, without one and, for LumexTypeError, with an
  // empty one, since these are separate states.
  expect_round_trip(LumexError("m", "s"));
  expect_round_trip(LumexError("m"));
  expect_round_trip(LumexPredictMethodError("p"));
  expect_round_trip(LumexTypeError("t", ""));
  expect_round_trip(LumexUnsupportedError("u"));
  expect_round_trip(LumexUnsupportedOperationError("u", "try another"));
  expect_round_trip(LumexUnsupportedDataFormatError("d", "use a frame"));
  expect_round_trip(LumexJsonSerializationError("j"));
  expect_round_trip(LumexJsonDeserializationError("j"));
}

TEST(Errors, RecordsFromOtherProcessesAndForeignExceptions) {
  // A hand-written record stands for one received from another process; its stack text is taken
  // over unchanged.
  const ErrorRecord remote{"ValueError", "remote failure", "#0 remote_frame\n",
                           std::nullopt, std::nullopt,     {}};
  try {
    rethrow(remote);
  } catch (const ValueError& e) {
    EXPECT_EQ(e.stack_text(), "#0 remote_frame\n");
  }
  // An unknown kind keeps its name on the general kind.
  const ErrorRecord unknown{"ConnectionResetError", "peer gone", "", std::nullopt, std::nullopt, {}};
  EXPECT_FALSE(is_known_error_kind("ConnectionResetError"));
  try {
    rethrow(unknown);
  } catch (const Exception& e) {
    // The type is compared exactly, as every derived kind would also land in this handler. Code
    // can still tell the unknown kind by its name.
    EXPECT_EQ(typeid(e), typeid(Exception));
    EXPECT_EQ(e.kind(), "ConnectionResetError");
    EXPECT_EQ(e.traceback_line(), "ConnectionResetError: peer gone");
  }

  struct Case {
    std::function<void()> thrower;
    std::string kind;
  };
  // std::overflow_error derives from std::runtime_error, so the mapping has to recognise it before
  // the general case. A plain std::runtime_error becomes Exception and not RuntimeError.
  const std::vector<Case> foreign{
      {[] { throw std::bad_alloc(); }, "MemoryError"},
      {[] { throw std::out_of_range("o"); }, "IndexError"},
      {[] { throw std::invalid_argument("i"); }, "ValueError"},
      {[] { throw std::overflow_error("o"); }, "OverflowError"},
      {[] { throw std::runtime_error("r"); }, "Exception"},
  };
  for (const Case& c : foreign) {
    try {
      c.thrower();
    } catch (const std::exception& e) {
      const ErrorRecord record = record_of(e);
      EXPECT_EQ(record.kind, c.kind);
      EXPECT_EQ(record.message, e.what());
    }
  }
}

// An error raised from another keeps it as its cause, across a process too:
// a handler can still tell a data error behind a plain one.
TEST(Errors, CausesTravelWithTheirError) {
  InvalidDataError data("bad column");
  // The chain is built from the inside out. make_exception_ptr stores a copy, so data needs its
  // own cause before it is copied into plain; set afterwards, the KeyError would be missing from
  // that copy.
  data.set_cause(std::make_exception_ptr(KeyError("x")));
  Exception plain("bad column");
  plain.set_cause(std::make_exception_ptr(data));
  EXPECT_TRUE(is_or_caused_by<InvalidDataError>(plain));
  EXPECT_TRUE(is_or_caused_by<KeyError>(plain));
  EXPECT_TRUE(is_or_caused_by<Exception>(plain));
  EXPECT_FALSE(is_or_caused_by<TypeError>(plain));
  // Exceptions from outside this hierarchy are accepted too; having no matching type and no cause,
  // the answer is simply false.
  EXPECT_FALSE(is_or_caused_by<InvalidDataError>(std::runtime_error("r")));

  const ErrorRecord record = record_of(plain);
  EXPECT_EQ(record.kind, "Exception");
  // The nested causes become a flat list, nearest first: plain was caused by the InvalidDataError,
  // which was caused by the KeyError. The error itself is not in the list.
  ASSERT_EQ(record.causes.size(), 2u);
  EXPECT_EQ(record.causes[0].kind, "InvalidDataError");
  EXPECT_EQ(record.causes[1].kind, "KeyError");
  EXPECT_EQ(record.causes[1].py_text, "'x'");
  try {
    rethrow(record);
  } catch (const Exception& e) {
    EXPECT_EQ(typeid(e), typeid(Exception));
    // rethrow links the flat list into a chain again, so the search works on the rebuilt error as
    // it did on the original.
    EXPECT_TRUE(is_or_caused_by<InvalidDataError>(e));
    EXPECT_TRUE(is_or_caused_by<KeyError>(e));
    EXPECT_EQ(record_of(e), record);
  }
}

TEST(Errors, ExitRequestAndInterruptedPassOrdinaryHandlers) {
  // run imitates an ordinary catch-all for std::exception. Both types must leave it uncaught, so
  // neither may derive from std::exception; otherwise a request to exit could be swallowed by any
  // general error handler.
  auto run = [](const std::function<void()>& body) {
    try {
      body();
    } catch (const std::exception&) {
      return std::string("swallowed");
    }
    return std::string("finished");
  };
  EXPECT_THROW(run([] { throw ExitRequest(3); }), ExitRequest);
  EXPECT_THROW(run([] { throw Interrupted(); }), Interrupted);
  try {
    throw ExitRequest(3, "bye");
  } catch (const ExitRequest& e) {
    EXPECT_EQ(e.code(), 3);
    EXPECT_EQ(e.message(), "bye");
  }
}

TEST(Errors, AssertIsAlwaysOn) {
  EXPECT_NO_THROW(VZ_ASSERT(1 + 1 == 2, "never built"));
  try {
    // A failed condition throws an AssertionError that callers can catch, where the standard
    // assert would abort the process. The message may be any string expression, here one put
    // together at run time.
    VZ_ASSERT(1 + 1 == 3, std::string("sum is ") + "wrong");
    ADD_FAILURE();
  } catch (const AssertionError& e) {
    EXPECT_STREQ(e.what(), "sum is wrong");
    EXPECT_EQ(e.kind(), "AssertionError");
  }
}

}  // namespace
}  // namespace vennelcore
