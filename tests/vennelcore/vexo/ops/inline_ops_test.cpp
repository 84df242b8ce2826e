// What each inline op accepts and refuses, with the messages its creator
// sees, and what it writes into its record.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "../vexo_test_util.h"
#include "vennelcore/vexo/base/catalogue.h"

namespace vennelcore::vexo {
namespace {

namespace inline_ops_test {

using namespace vexo_tests;

// Rows fill these fields by position: input types, output types, parameters, expected result. The
// order of the members is therefore part of every table below and can't change without rewriting
// the rows.
struct InlineOpCase {
  std::vector<T> i, o;
  ValueMap kws;
  std::string expect;  // "ok" or the kind and text of the failure
};

// A refusal that carries no text. Results are compared whole, not by prefix, so a row with this
// value fails as soon as its check starts to give a message, and a check with a message needs its
// full text in the row.
const std::string kAssert = "AssertionError: ";

// Finds the class by its short name, such as "IsNa", though its messages say VqT_IsNa. An unknown
// name or a class without a make function throws here, so a misspelt table name can't lead to a
// call through a null pointer. The frames and parameters are moved on into the creator.
std::shared_ptr<VexoTransformer> make_named(std::string_view name, VexoFrame i, VexoFrame o, ValueMap kws) {
  const OpClass* c = find_op_class(name);
  if (c == nullptr || c->make == nullptr) throw std::runtime_error("no class " + std::string(name));
  return c->make(std::move(i), std::move(o), std::move(kws));
}

// Only creation is checked here: no record is written, so a row marked "ok" may still name a value
// that the record refuses later. Mismatches are reported with EXPECT_EQ, so one bad row doesn't
// hide the rows after it.
void run_cases(std::string_view name, const std::vector<InlineOpCase>& cases) {
  for (std::size_t n = 0; n < cases.size(); ++n) {
    const InlineOpCase& c = cases[n];
    // Many rows expect the same bare assertion, so the failure output needs the zero-based row
    // number and the parameters to show which one broke.
    SCOPED_TRACE(std::string(name) + " case " + std::to_string(n) + " " + py_repr(Value(c.kws)));
    // The cases are const, so each call gets its own copies of the types and parameters. The
    // object made is dropped at once; what counts is whether making it throws, and with what text.
    EXPECT_EQ(outcome([&] { make_named(name, in(c.i), out(c.o), c.kws); }), c.expect);
  }
}

// A present key with this value differs from an absent key. Clip with max set to kNone is
// accepted, while Clip without max gives "KeyError: 'max'".
const Value kNone;
// NaN compares false with every number, itself included. A check like min > max would let it
// through, so the tables use it to make sure that fills, bounds and scales refuse it explicitly or
// by a test that must hold.
const Value kNan(std::numeric_limits<double>::quiet_NaN());
// 2 to the 40th is 1099511627776: too large for a 32-bit integer, well within a 64-bit one. The
// shift starts from an int64_t because shifting a plain int that far is undefined.
const Value kBig(std::int64_t{1} << 40);

TEST(VexoConstOps, AcceptAndRefuse) {
  // The fill must suit the output type by value, not by its own type: 3.0 is whole and passes for
  // INT32, 2.5 does not. The rows also fix the order of checks. An input column is reported before
  // the missing fill_value, and a missing fill_value before the unsupported DATETIME64 output.
  run_cases("NewColumn",
            {
                {{}, {T::FLOAT32}, {{"fill_value", 0}}, "ok"},
                {{}, {T::INT32}, {{"fill_value", 3.0}}, "ok"},
                {{}, {T::FLOAT64}, {{"fill_value", kNone}}, "ok"},
                {{}, {T::INT32}, {{"fill_value", 2.5}}, kAssert},
                {{}, {T::FLOAT64}, {{"fill_value", kNan}}, kAssert},
                {{}, {T::FLOAT64, T::FLOAT64}, {{"fill_value", 0}}, kAssert},
                {{T::FLOAT64}, {T::FLOAT64}, {}, "AssertionError: NewColumn transformer should have no input"},
                {{}, {T::DATETIME64}, {}, "KeyError: 'fill_value'"},
                {{}, {T::DATETIME64}, {{"fill_value", 0}}, "AssertionError: DateTime type not supported"},
                // No field of the record holds these; they fail only when written.
                {{}, {T::STR}, {{"fill_value", "x"}}, "ok"},
                {{}, {T::BOOL}, {{"fill_value", true}}, "ok"},
                {{}, {T::INT32}, {{"fill_value", kBig}}, "ok"},
            });
  // The input may be text as well as numbers, but the output has to be a single BOOL column. A
  // parameter the op doesn't know is refused and listed in the message.
  run_cases("IsNa", {
                        {{T::STR}, {T::BOOL}, {}, "ok"},
                        {{T::FLOAT64}, {T::INT32}, {}, kAssert},
                        {{T::FLOAT64, T::FLOAT64}, {T::BOOL}, {}, kAssert},
                        {{T::FLOAT64}, {T::BOOL}, {{"x", 1}}, "AssertionError: Invalid parameters {'x': 1} in VqT_IsNa"},
                    });
  // Here the replacement's own type matters: the integer 0 is refused for FLOAT64, where NewColumn
  // takes it for FLOAT32. A bool still passes for INT32, as bool is a kind of int in Python. The
  // output type must equal the input type, so FLOAT64 to FLOAT32 fails.
  run_cases("FillNa",
            {
                {{T::STR}, {T::STR}, {{"repl", "nan"}}, "ok"},
                {{T::INT32}, {T::INT32}, {{"repl", true}}, "ok"},
                {{T::FLOAT64}, {T::FLOAT64}, {{"repl", 0}},
                 "AssertionError: Parameter repl=0 should have type <class 'float'>, but has type int"},
                {{T::FLOAT64}, {T::FLOAT64}, {{"repl", "0"}},
                 "AssertionError: Parameter repl='0' should have type <class 'float'>, but has type str"},
                {{T::FLOAT64}, {T::FLOAT32}, {{"repl", 0.0}}, kAssert},
                {{T::FLOAT64}, {T::FLOAT64}, {}, "KeyError: 'repl'"},
                {{T::BOOL}, {T::BOOL}, {{"repl", true}}, "ok"},
                {{T::INT32}, {T::INT32}, {{"repl", kBig}}, "ok"},
            });
}

TEST(VexoMathOps, AcceptAndRefuse) {
  // These five share one table because they agree on its rows: one BOOL or numeric input, one
  // FLOAT64 output. Where they differ, on FLOAT32 output, the rows stand apart below.
  for (std::string_view name : {"Log", "Exp", "ExpM1", "Sqrt", "Sigmoid"}) {
    run_cases(name, {
                        {{T::BOOL}, {T::FLOAT64}, {}, "ok"},
                        {{T::INT64}, {T::FLOAT64}, {}, "ok"},
                        {{T::FLOAT64, T::FLOAT64}, {T::FLOAT64}, {}, kAssert},
                        {{T::FLOAT64}, {}, {}, kAssert},
                        {{T::STR}, {T::FLOAT64}, {}, kAssert},
                        {{T::DATETIME64}, {T::FLOAT64}, {}, kAssert},
                        {{T::FLOAT64}, {T::INT32}, {}, kAssert},
                    });
  }
  // Log may narrow a FLOAT64 input to a FLOAT32 output; Sigmoid refuses the same pair in the next
  // table.
  run_cases("Log", {{{T::FLOAT64}, {T::FLOAT32}, {}, "ok"}});
  run_cases("Sigmoid", {{{T::FLOAT64}, {T::FLOAT32}, {}, kAssert},
                        {{T::FLOAT64}, {T::FLOAT64}, {{"x", 1}}, "AssertionError: Invalid parameters {'x': 1} in VqT_Sigmoid"}});
  // The exponent may be an integer or a real number, but not text or None. In the last row only
  // 'base' is listed as invalid, since the leftover check leaves out the parameter the op knows.
  run_cases("Power", {
                         {{T::FLOAT64}, {T::FLOAT64}, {{"exp", 2}}, "ok"},
                         {{T::FLOAT64}, {T::FLOAT64}, {{"exp", 0.25}}, "ok"},
                         {{T::FLOAT64}, {T::FLOAT64}, {{"exp", "2"}}, kAssert},
                         {{T::FLOAT64}, {T::FLOAT64}, {{"exp", kNone}}, kAssert},
                         {{T::FLOAT64}, {T::FLOAT64}, {}, "KeyError: 'exp'"},
                         // A bad frame is reported before the missing parameter.
                         {{T::STR}, {T::FLOAT64}, {}, kAssert},
                         {{T::FLOAT64}, {T::FLOAT64}, {{"exp", 2}, {"base", 3}},
                          "AssertionError: Invalid parameters {'base': 3} in VqT_Power"},
                     });
}

TEST(VexoClipOp, AcceptAndRefuse) {
  // Both keys are required, though either may be None for an open side. Equal bounds pass (1 and
  // 1), crossed ones fail (2 and 1). Bools are refused as bounds even though they would compare as
  // 0 and 1, and BOOL columns are refused on both sides. A bound that doesn't fit an integer
  // column, such as 2.5 for INT32, still passes at this stage.
  run_cases("Clip", {
                        {{T::FLOAT64}, {T::FLOAT64}, {{"min", 1}, {"max", 1}}, "ok"},
                        {{T::FLOAT64}, {T::FLOAT64}, {{"min", 2}, {"max", 1}}, kAssert},
                        {{T::FLOAT64}, {T::FLOAT64}, {{"min", 2}, {"max", kNone}}, "ok"},
                        {{T::FLOAT64}, {T::FLOAT64}, {{"min", 0}, {"max", 1}}, "ok"},
                        {{T::FLOAT64}, {T::FLOAT64}, {{"min", false}, {"max", 1}}, kAssert},
                        {{T::FLOAT64}, {T::FLOAT64}, {{"min", 0}, {"max", true}}, kAssert},
                        {{T::FLOAT64}, {T::FLOAT64}, {{"min", kNan}, {"max", 1}}, kAssert},
                        {{T::FLOAT64}, {T::FLOAT64}, {{"max", 1}}, "KeyError: 'min'"},
                        {{T::FLOAT64}, {T::FLOAT64}, {{"min", 1}}, "KeyError: 'max'"},
                        {{T::BOOL}, {T::FLOAT64}, {{"min", 0}, {"max", 1}}, kAssert},
                        {{T::FLOAT64}, {T::BOOL}, {{"min", 0}, {"max", 1}}, kAssert},
                        {{T::FLOAT64, T::FLOAT64}, {T::FLOAT64, T::FLOAT64}, {{"min", 0}, {"max", 1}}, kAssert},
                        {{T::INT64}, {T::FLOAT64}, {{"min", 0}, {"max", 1}}, "ok"},
                        {{T::INT32}, {T::INT32}, {{"min", 2.0}, {"max", kNone}}, "ok"},
                        {{T::INT32}, {T::INT32}, {{"min", 2.5}, {"max", kNone}}, "ok"},
                        {{T::INT64}, {T::INT64}, {{"min", 0}, {"max", kBig}}, "ok"},
                    });
}

TEST(VexoAggregateOps, AcceptAndRefuse) {
  // The operators follow two type rules. For sum and multiply the output must be able to take the
  // widest input: INT32 with FLOAT32 may go to FLOAT32 or FLOAT64, not INT64. For min and max all
  // the inputs and the output share one type. The paths also part on an empty input list: sum
  // fails with a ValueError, max is accepted. Operator words are case-sensitive.
  run_cases("Agg", {
                       {{T::INT32, T::INT32}, {T::INT32}, {{"op", "sum"}}, "ok"},
                       {{T::INT32, T::FLOAT32}, {T::FLOAT32}, {{"op", "multiply"}}, "ok"},
                       {{T::INT32, T::FLOAT32}, {T::FLOAT64}, {{"op", "multiply"}}, "ok"},
                       {{T::INT32, T::FLOAT32}, {T::INT64}, {{"op", "multiply"}}, kAssert},
                       {{T::INT32, T::FLOAT64}, {T::FLOAT64}, {{"op", "min"}}, kAssert},
                       {{T::INT32, T::INT32}, {T::INT64}, {{"op", "min"}}, kAssert},
                       {{T::INT32, T::INT32}, {T::INT32}, {{"op", "min"}}, "ok"},
                       {{T::FLOAT64, T::FLOAT64}, {T::FLOAT32}, {{"op", "max"}}, kAssert},
                       {{T::FLOAT64}, {T::FLOAT64}, {{"op", "SUM"}}, "AssertionError: Invalid operation: \"SUM\""},
                       {{T::FLOAT64}, {T::FLOAT64}, {{"op", "mean"}}, "AssertionError: Invalid operation: \"mean\""},
                       {{T::FLOAT64}, {T::FLOAT64}, {}, "KeyError: 'op'"},
                       {{}, {T::FLOAT64}, {{"op", "sum"}}, "ValueError: max() arg is an empty sequence"},
                       {{}, {T::FLOAT64}, {{"op", "max"}}, "ok"},
                       {{T::BOOL}, {T::FLOAT64}, {{"op", "sum"}}, "ok"},
                       {{T::STR}, {T::FLOAT64}, {{"op", "sum"}}, kAssert},
                       {{T::FLOAT64}, {T::STR}, {{"op", "sum"}}, kAssert},
                       {{T::FLOAT64}, {T::FLOAT64, T::FLOAT64}, {{"op", "sum"}}, kAssert},
                   });
  // The order must be an integer of zero or more. The real number 2.0 is refused although it is
  // whole, unlike the 3.0 that NewColumn takes for an integer column. Mixed input types and even
  // no inputs are accepted.
  run_cases("Moment", {
                          {{T::FLOAT64}, {T::FLOAT64}, {{"order", 0}}, "ok"},
                          {{T::BOOL, T::INT32}, {T::FLOAT32}, {{"order", 2}}, "ok"},
                          {{T::FLOAT64}, {T::FLOAT64}, {{"order", -1}}, kAssert},
                          {{T::FLOAT64}, {T::FLOAT64}, {{"order", 2.0}}, kAssert},
                          {{T::FLOAT64}, {T::INT64}, {{"order", 2}}, kAssert},
                          {{}, {T::FLOAT64}, {{"order", 2}}, "ok"},
                          {{T::FLOAT64}, {T::FLOAT64}, {}, "KeyError: 'order'"},
                      });
  // Stricter than Moment: at least one input, and all inputs of one type, so INT32 with INT64
  // fails even though both are integers.
  run_cases("Median", {
                          {{T::INT64}, {T::FLOAT64}, {}, "ok"},
                          {{T::INT32, T::INT32}, {T::FLOAT64}, {}, "ok"},
                          {{T::INT32, T::INT64}, {T::FLOAT64}, {}, kAssert},
                          {{T::INT32, T::FLOAT64}, {T::FLOAT64}, {}, kAssert},
                          {{}, {T::FLOAT64}, {}, kAssert},
                          {{T::STR}, {T::FLOAT64}, {}, kAssert},
                          {{T::FLOAT64}, {T::FLOAT64}, {{"x", 1}}, "AssertionError: Invalid parameters {'x': 1} in VqT_Median"},
                      });
}

TEST(VexoScalingOps, AcceptAndRefuse) {
  // No columns at all is a valid frame here, while Normalize below refuses it. Otherwise there
  // must be as many outputs as inputs, and FLOAT32 is not accepted as an output.
  run_cases("Softmax", {
                           {{}, {}, {}, "ok"},
                           {{T::BOOL, T::INT32}, {T::FLOAT64, T::FLOAT64}, {}, "ok"},
                           {{T::FLOAT64, T::FLOAT64, T::FLOAT64}, {T::FLOAT64, T::FLOAT64}, {}, kAssert},
                           {{T::FLOAT64}, {T::FLOAT32}, {}, kAssert},
                           {{T::FLOAT64}, {T::FLOAT64}, {{"x", 1}}, "AssertionError: Invalid parameters {'x': 1} in VqT_Softmax"},
                       });
  // Types aren't converted: INT64 and FLOAT32 inputs are both refused for a FLOAT64 output. A
  // missing norm fails the same bare assertion as a wrong one such as "L2", not with a KeyError as
  // in most of the other ops.
  run_cases("Normalize", {
                             {{T::FLOAT64}, {T::FLOAT64}, {{"norm", "l2"}}, "ok"},
                             {{}, {}, {{"norm", "l2"}}, kAssert},
                             {{T::INT64}, {T::FLOAT64}, {{"norm", "l2"}}, kAssert},
                             {{T::FLOAT32}, {T::FLOAT64}, {{"norm", "l2"}}, kAssert},
                             {{T::FLOAT64}, {T::FLOAT64}, {{"norm", "L2"}}, kAssert},
                             {{T::FLOAT64}, {T::FLOAT64}, {}, kAssert},
                         });
  // The mean has to be a real number, so the integer 0 is refused where 0.0 passes. The scale must
  // be above zero, which rules out 0.0, -1.0 and NaN but admits infinity. With both missing,
  // 'mean' is the one reported.
  run_cases("Scale", {
                         {{T::INT64}, {T::FLOAT64}, {{"mean", 0.0}, {"scale", 1.0}}, "ok"},
                         {{T::INT64}, {T::FLOAT64}, {{"mean", 0.0}, {"scale", INFINITY}}, "ok"},
                         {{T::FLOAT64, T::FLOAT64}, {T::FLOAT64}, {{"mean", 0.0}, {"scale", 1.0}}, kAssert},
                         {{T::FLOAT64}, {T::FLOAT32}, {{"mean", 0.0}, {"scale", 1.0}}, kAssert},
                         {{T::FLOAT64}, {T::FLOAT64}, {{"mean", 0}, {"scale", 1.0}}, kAssert},
                         {{T::FLOAT64}, {T::FLOAT64}, {{"mean", 0.0}, {"scale", 0.0}}, kAssert},
                         {{T::FLOAT64}, {T::FLOAT64}, {{"mean", 0.0}, {"scale", -1.0}}, kAssert},
                         {{T::FLOAT64}, {T::FLOAT64}, {{"mean", 0.0}, {"scale", kNan}}, kAssert},
                         {{T::FLOAT64}, {T::FLOAT64}, {}, "KeyError: 'mean'"},
                         {{T::FLOAT64}, {T::FLOAT64}, {{"mean", 0.0}}, "KeyError: 'scale'"},
                     });
}

TEST(VexoArithmeticOps, AcceptAndRefuse) {
  // Short names for the commonest frames: two FLOAT64 columns, and one. Rows that depart from them
  // spell out their types, which makes the odd column easy to see.
  const std::vector<T> ff{T::FLOAT64, T::FLOAT64}, f{T::FLOAT64};
  // eps belongs to divide alone: with add it is left over and reported as an invalid parameter.
  // For divide, None is accepted, while 0, -1.0 and text are refused. The two inputs must share a
  // type, but the output may differ, as in two INT32 columns added into FLOAT64.
  run_cases("BinaryOp", {
                            {ff, f, {{"op", "divide"}, {"eps", 0.5}}, "ok"},
                            {ff, f, {{"op", "divide"}, {"eps", kNone}}, "ok"},
                            {ff, f, {{"op", "divide"}, {"eps", 0}}, kAssert},
                            {ff, f, {{"op", "divide"}, {"eps", -1.0}}, kAssert},
                            {ff, f, {{"op", "divide"}, {"eps", "1"}}, kAssert},
                            {ff, f, {{"op", "add"}, {"eps", 0.5}},
                             "AssertionError: Invalid parameters {'eps': 0.5} in VqT_BinaryOp"},
                            {{T::INT32, T::FLOAT64}, f, {{"op", "add"}}, kAssert},
                            {{T::INT32, T::INT32}, f, {{"op", "add"}}, "ok"},
                            {{T::STR, T::STR}, f, {{"op", "add"}}, kAssert},
                            {{T::FLOAT64, T::FLOAT64, T::FLOAT64}, f, {{"op", "add"}}, kAssert},
                            {ff, ff, {{"op", "add"}}, kAssert},
                            {ff, f, {{"op", "mod"}}, kAssert},
                            {ff, f, {}, "KeyError: 'op'"},
                        });
  // With the constant on the left this is 1 - x. It serves as the valid parameter set for rows
  // that vary only the column types.
  const ValueMap sub{{"op", "subtract"}, {"const", 1}, {"pos", "left"}};
  // Input and output types must be equal here, unlike BinaryOp. eps is accepted only for divide
  // with the constant on the left, where the column is the divisor: 1/x can meet a zero, x/2
  // can't. A bool is refused as the constant, yet a BOOL column passes at creation.
  run_cases("ConstBinaryOp",
            {
                {f, f, sub, "ok"},
                {f, f, {{"op", "multiply"}, {"const", true}, {"pos", "left"}}, kAssert},
                {{T::INT64}, f, sub, kAssert},
                {{T::STR}, {T::STR}, sub, kAssert},
                {f, f, {{"op", "divide"}, {"const", 1}}, "KeyError: 'pos'"},
                {f, f, {{"op", "divide"}, {"const", 1}, {"pos", "middle"}}, kAssert},
                {f, f, {{"op", "root"}, {"const", 1}, {"pos", "left"}}, kAssert},
                {f, f, {{"op", "divide"}, {"const", 1}, {"pos", "left"}, {"eps", 1e-15}}, "ok"},
                {f, f, {{"op", "divide"}, {"const", 2}, {"pos", "right"}, {"eps", 1e-15}},
                 "AssertionError: Invalid parameters {'eps': 1e-15} in VqT_ConstBinaryOp"},
                {{T::BOOL}, {T::BOOL}, sub, "ok"},
                {{T::INT64}, {T::INT64}, {{"op", "add"}, {"const", kBig}, {"pos", "right"}}, "ok"},
            });
}

TEST(VexoCastAndDateOps, AcceptAndRefuse) {
  // type must name the output column's type and differ from the input's, so INT32 to "int32" fails
  // even though it matches the frame. format is accepted only for a cast to datetime64, where None
  // is as good as leaving it out. A missing type has its own message instead of a KeyError.
  run_cases("AsType", {
                          {{T::INT32}, {T::INT32}, {{"type", "int32"}}, kAssert},
                          {{T::INT32}, {T::FLOAT64}, {{"type", "float16"}}, "AssertionError: Invalid type='float16'"},
                          {{T::INT32}, {T::FLOAT64}, {{"type", 5}}, kAssert},
                          {{T::INT32}, {T::FLOAT32}, {{"type", "float64"}}, kAssert},
                          {{T::INT32}, {T::FLOAT64}, {}, "AssertionError: Parameter 'type' is missing"},
                          {{T::STR}, {T::FLOAT64}, {{"type", "float64"}, {"format", "%Y"}},
                           "AssertionError: Invalid parameters {'format': '%Y'} in VqT_AsType"},
                          {{T::STR}, {T::DATETIME64}, {{"type", "datetime64"}}, "ok"},
                          {{T::STR}, {T::DATETIME64}, {{"type", "datetime64"}, {"format", kNone}}, "ok"},
                          {{T::STR}, {T::DATETIME64}, {{"type", "datetime64"}, {"format", 5}}, kAssert},
                      });
  // The output is exactly one INT32 column. The part names are case-sensitive, so "Year" is
  // refused while "year" is what the frame rows use to isolate the bad frame.
  run_cases("Datepart", {
                            {{T::DATETIME64}, {T::INT32}, {{"fn", "dayofyear"}}, "ok"},
                            {{T::DATETIME64}, {T::INT32}, {{"fn", "Year"}}, kAssert},
                            {{T::DATETIME64}, {T::INT32}, {}, "KeyError: 'fn'"},
                            {{T::DATETIME64}, {T::INT32, T::INT32}, {{"fn", "year"}}, kAssert},
                            {{T::DATETIME64}, {T::FLOAT64}, {{"fn", "year"}}, kAssert},
                            {{T::STR}, {T::INT32}, {{"fn", "year"}}, kAssert},
                        });
  // Takes a different set of names from Datepart: "hour_in_day", not "hour". Each date column
  // gives two outputs of one type, so both a single output and a FLOAT32 and FLOAT64 pair are
  // refused.
  run_cases("DatePolar", {
                             {{T::DATETIME64}, {T::FLOAT32, T::FLOAT32}, {{"fn", "hour_in_day"}}, "ok"},
                             {{T::DATETIME64}, {T::FLOAT32, T::FLOAT32}, {{"fn", "hour"}}, kAssert},
                             {{T::DATETIME64}, {T::FLOAT32}, {{"fn", "hour_in_day"}}, kAssert},
                             {{T::DATETIME64}, {T::FLOAT32, T::FLOAT64}, {{"fn", "hour_in_day"}}, kAssert},
                         });
}

TEST(VexoImputeOp, AcceptAndRefuse) {
  const ValueMap mean{{"strategy", "mean"}};
  // Columns pair up one to one, with at least one pair. All inputs share one real type and so do
  // all outputs. FLOAT32 may widen to FLOAT64, but FLOAT64 may not narrow. The mixed frames put
  // the odd column second, so a check of the first column alone would not pass these rows.
  run_cases("ImputeNa", {
                            {{T::FLOAT64}, {T::FLOAT64}, mean, "ok"},
                            {{T::FLOAT32, T::FLOAT32}, {T::FLOAT64, T::FLOAT64}, mean, "ok"},
                            {{T::FLOAT64}, {T::FLOAT32}, mean, kAssert},
                            {{T::FLOAT64, T::FLOAT32}, {T::FLOAT64, T::FLOAT64}, mean, kAssert},
                            {{T::FLOAT64, T::FLOAT64}, {T::FLOAT64, T::FLOAT32}, mean, kAssert},
                            {{T::FLOAT64, T::INT32}, {T::FLOAT64, T::FLOAT64}, mean, kAssert},
                            {{T::INT32}, {T::FLOAT64}, mean, kAssert},
                            {{T::FLOAT64, T::FLOAT64}, {T::FLOAT64}, mean, kAssert},
                            {{}, {}, mean, kAssert},
                            {{T::FLOAT64}, {T::FLOAT64}, {}, "KeyError: 'strategy'"},
                            {{T::FLOAT64}, {T::FLOAT64}, {{"strategy", "Mean"}}, kAssert},
                            {{T::FLOAT64}, {T::FLOAT64}, {{"strategy", 5}}, kAssert},
                        });
}

// ---- records ----------------------------------------------------------------

vexopb::Transform record(std::string_view name, std::vector<T> i, std::vector<T> o, ValueMap kws) {
  // Makes the op and writes it in one expression; the temporary shared_ptr lives until that
  // expression ends, so the reference passed on stays valid. A refusal at either stage leaves as
  // an exception, so this is for parameters expected to succeed.
  return record_of(*make_named(name, in(std::move(i)), out(std::move(o)), std::move(kws)));
}

// Copies the names into a plain vector, which can be compared with a literal list and printed by
// gtest on a mismatch.
std::vector<std::string> list(const google::protobuf::RepeatedPtrField<std::string>& r) {
  return {r.begin(), r.end()};
}

// Ops whose typed value has no field, or does not fit it, are made; writing
// the record refuses them.
TEST(VexoInlineRecords, ValuesWithoutAFittingFieldFailWhenWritten) {
  const ValueMap sub{{"op", "subtract"}, {"const", 1}, {"pos", "left"}};
  // Unlike InlineOpCase, each row names its own op, and expect is the failure of the write. The
  // texts show two causes: no field for that type of value, or a field that can't take the value,
  // as with 2.5 or 1099511627776 for an int32.
  const struct {
    const char* op;
    std::vector<T> i, o;
    ValueMap kws;
    std::string expect;
  } cases[] = {
      {"NewColumn", {}, {T::STR}, {{"fill_value", "x"}}, "AssertionError: unknown fill value type"},
      {"NewColumn", {}, {T::BOOL}, {{"fill_value", true}}, "AssertionError: unknown fill value type"},
      {"NewColumn", {}, {T::INT32}, {{"fill_value", kBig}}, "ValueError: Value out of range: 1099511627776"},
      {"FillNa", {T::BOOL}, {T::BOOL}, {{"repl", true}}, "AssertionError: unknown fill na value type"},
      {"FillNa", {T::INT32}, {T::INT32}, {{"repl", kBig}}, "ValueError: Value out of range: 1099511627776"},
      {"Clip", {T::INT32}, {T::INT32}, {{"min", 2.5}, {"max", kNone}},
       "TypeError: 2.5 has type float, but expected one of: int"},
      {"Clip", {T::INT32}, {T::INT32}, {{"min", 0}, {"max", kBig}}, "ValueError: Value out of range: 1099511627776"},
      {"ConstBinaryOp", {T::BOOL}, {T::BOOL}, sub, "AssertionError: unknown col type"},
      {"ConstBinaryOp", {T::INT32}, {T::INT32}, {{"op", "add"}, {"const", 2.5}, {"pos", "right"}},
       "TypeError: 2.5 has type float, but expected one of: int"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.op) + " " + py_repr(Value(c.kws)));
    // Made outside outcome() on purpose for the check: if creation itself started to refuse a row,
    // the exception would fail the test instead of passing for a write failure.
    auto op = make_named(c.op, in(c.i), out(c.o), c.kws);
    EXPECT_EQ(outcome([&] { record_of(*op); }), c.expect);
  }
}

TEST(VexoInlineRecords, ConstantsAndFills) {
  auto t = record("NewColumn", {}, {T::FLOAT32}, {{"fill_value", 0}});
  EXPECT_TRUE(t.inputs().empty());
  EXPECT_EQ(list(t.outputs()), std::vector<std::string>{"y"});
  // The value 0 is also what an unset field reads as, so only the oneof case shows that the fill
  // was really written, and in the field of the FLOAT32 output.
  EXPECT_EQ(t.new_col_op().fill_value_case(), vexopb::NewColumnOp::kFloat32FillValue);
  // The real 3.0 accepted for an INT32 column ends up as the integer 3.
  EXPECT_EQ(record("NewColumn", {}, {T::INT32}, {{"fill_value", 3.0}}).new_col_op().int32_fill_value(), 3);
  // No fill value: the op is there and carries no constant (an NA column).
  auto na = record("NewColumn", {}, {T::INT64}, {{"fill_value", kNone}});
  EXPECT_TRUE(na.has_new_col_op());
  EXPECT_EQ(na.new_col_op().fill_value_case(), vexopb::NewColumnOp::FILL_VALUE_NOT_SET);

  // For a text column "nan" is ordinary text and is stored as such, not turned into a missing
  // value.
  auto fill = record("FillNa", {T::STR}, {T::STR}, {{"repl", "nan"}});
  EXPECT_EQ(list(fill.inputs()), std::vector<std::string>{"a"});
  EXPECT_EQ(fill.fill_na_op().string_replacement(), "nan");
  EXPECT_EQ(record("FillNa", {T::INT64}, {T::INT64}, {{"repl", -7}}).fill_na_op().int64_replacement(), -7);
  EXPECT_TRUE(record("IsNa", {T::FLOAT64}, {T::BOOL}, {}).has_is_na_op());
}

TEST(VexoInlineRecords, ClipWritesTheInputTypesFamilyWithOpenSidesAsExtremes) {
  auto i32 = record("Clip", {T::INT32}, {T::INT32}, {{"min", kNone}, {"max", kNone}}).clip_op();
  // The LL suffix makes the literal a signed 64-bit number before the minus is applied, as
  // 2147483648 doesn't fit an int.
  EXPECT_EQ(i32.int32_min(), -2147483648LL);
  EXPECT_EQ(i32.int32_max(), 2147483647);
  // Only the fields of the input type are set. A second set would leave a reader unable to tell
  // which bounds apply.
  EXPECT_FALSE(i32.has_int64_min() || i32.has_float32_min() || i32.has_float64_min());
  auto f32 = record("Clip", {T::FLOAT32}, {T::FLOAT32}, {{"min", 0}, {"max", kNone}}).clip_op();
  EXPECT_EQ(f32.float32_min(), 0.0f);
  // An open side is written as the largest finite float, not as infinity.
  EXPECT_EQ(f32.float32_max(), 3.4028235e38f);
  auto f64 = record("Clip", {T::FLOAT64}, {T::FLOAT64}, {{"min", kNone}, {"max", kNone}}).clip_op();
  // The lowest double is the negated maximum. numeric_limits<double>::min() would be the smallest
  // positive normal value and would clip away every negative number.
  EXPECT_EQ(f64.float64_min(), -1.7976931348623157e308);
  EXPECT_EQ(f64.float64_max(), 1.7976931348623157e308);
  // The input type picks the fields, not the output type: INT64 to FLOAT64 writes -3 and 4 as
  // int64 bounds and leaves the float64 ones unset.
  auto i64 = record("Clip", {T::INT64}, {T::FLOAT64}, {{"min", -3}, {"max", 4}}).clip_op();
  EXPECT_EQ(i64.int64_min(), -3);
  EXPECT_EQ(i64.int64_max(), 4);
  EXPECT_FALSE(i64.has_float64_min());
}

TEST(VexoInlineRecords, AggregatesNormsAndScales) {
  auto agg = record("Agg", {T::FLOAT64, T::FLOAT64, T::FLOAT64}, {T::FLOAT64}, {{"op", "sum"}});
  EXPECT_EQ(list(agg.inputs()), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(list(agg.outputs()), std::vector<std::string>{"y"});
  // The op's words and the record's names don't match one for one: "multiply" is written as PROD.
  const std::pair<const char*, vexopb::AggType> ops[] = {
      {"sum", vexopb::SUM}, {"multiply", vexopb::PROD}, {"min", vexopb::MIN}, {"max", vexopb::MAX}};
  for (auto [word, type] : ops) EXPECT_EQ(record("Agg", {T::FLOAT64}, {T::FLOAT64}, {{"op", word}}).agg_op().type(), type);
  EXPECT_EQ(record("Moment", {T::FLOAT64}, {T::FLOAT64}, {{"order", 4}}).moment_op().order(), 4);
  EXPECT_TRUE(record("Median", {T::FLOAT64}, {T::FLOAT64}, {}).has_median_op());
  const std::pair<const char*, vexopb::NormType> norms[] = {
      {"l1", vexopb::L1_NORM}, {"l2", vexopb::L2_NORM}, {"max", vexopb::MAX_NORM}};
  for (auto [word, type] : norms) {
    auto t = record("Normalize", {T::FLOAT64, T::FLOAT64}, {T::FLOAT64, T::FLOAT64}, {{"norm", word}});
    EXPECT_EQ(t.normalize_op().type(), type);
    EXPECT_EQ(list(t.outputs()), (std::vector<std::string>{"y", "z"}));
  }
  // -0.5 and 4.0 have exact binary forms, so plain equality is enough after the write.
  auto scale = record("Scale", {T::INT64}, {T::FLOAT64}, {{"mean", -0.5}, {"scale", 4.0}});
  EXPECT_EQ(scale.scale_op().mean(), -0.5);
  EXPECT_EQ(scale.scale_op().scale(), 4.0);
  // An integer exponent is stored as a real number, so 2 comes back as 2.0.
  EXPECT_EQ(record("Power", {T::FLOAT64}, {T::FLOAT64}, {{"exp", 2}}).power_op().exp(), 2.0);
}

TEST(VexoInlineRecords, ArithmeticCarriesEpsForRealColumns) {
  auto f64 = record("BinaryOp", {T::FLOAT64, T::FLOAT64}, {T::FLOAT64}, {{"op", "divide"}, {"eps", 0.5}});
  EXPECT_EQ(list(f64.inputs()), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(f64.binary_op().type(), vexopb::DIVIDE);
  // The column type chooses the eps field, so a FLOAT64 division sets this one and must leave the
  // float32 one unset.
  EXPECT_EQ(f64.binary_op().float64_eps(), 0.5);
  EXPECT_FALSE(f64.binary_op().has_float32_eps());
  auto f32 = record("BinaryOp", {T::FLOAT32, T::FLOAT32}, {T::FLOAT32}, {{"op", "divide"}, {"eps", 0.5}});
  EXPECT_TRUE(f32.binary_op().has_float32_eps());
  // An eps on integer columns is accepted when the op is made, but the record carries it in
  // neither field. Reading the record alone, it can't be told apart from a division without eps.
  auto i32 = record("BinaryOp", {T::INT32, T::INT32}, {T::INT32}, {{"op", "divide"}, {"eps", 0.5}});
  EXPECT_FALSE(i32.binary_op().has_float32_eps() || i32.binary_op().has_float64_eps());
  auto add = record("BinaryOp", {T::FLOAT64, T::FLOAT64}, {T::FLOAT64}, {{"op", "add"}});
  EXPECT_EQ(add.binary_op().type(), vexopb::ADD);
  EXPECT_FALSE(add.binary_op().has_float64_eps());

  // The eps of 1/(x + eps) is in the text form only: the constant's record
  // holds the side, the operator and the constant, nothing else.
  const ValueMap reciprocal{{"op", "divide"}, {"const", 1}, {"pos", "left"}, {"eps", 1e-15}};
  auto inv = record("ConstBinaryOp", {T::FLOAT64}, {T::FLOAT64}, reciprocal);
  // The expected record is built by hand and compared as bytes, so any extra field would show,
  // which checking the three known fields one at a time would not. The integer constant 1 is
  // expected as 1.0 because the column is FLOAT64.
  vexopb::ConstBinaryOp want;
  want.set_pos(vexopb::LEFT);
  want.set_type(vexopb::DIVIDE);
  want.set_float64_val(1.0);
  EXPECT_EQ(inv.const_binary_op().SerializeAsString(), want.SerializeAsString());
  EXPECT_NE(make_named("ConstBinaryOp", in({T::FLOAT64}), out({T::FLOAT64}), reciprocal)->tovexo().find("eps"),
            std::string::npos);
  // x to the power 2: the constant is on the right, and the INT64 column sends it to the int64
  // field.
  auto pow = record("ConstBinaryOp", {T::INT64}, {T::INT64}, {{"op", "pow"}, {"const", 2}, {"pos", "right"}});
  EXPECT_EQ(pow.const_binary_op().pos(), vexopb::RIGHT);
  EXPECT_EQ(pow.const_binary_op().type(), vexopb::POW);
  EXPECT_EQ(pow.const_binary_op().int64_val(), 2);
}

TEST(VexoInlineRecords, CastsDatesAndImputation) {
  auto fmt = record("AsType", {T::STR}, {T::DATETIME64}, {{"type", "datetime64"}, {"format", "%d/%m/%Y"}});
  EXPECT_EQ(fmt.as_type_op().format_string(), "%d/%m/%Y");
  auto plain = record("AsType", {T::INT32}, {T::FLOAT64}, {{"type", "float64"}});
  EXPECT_TRUE(plain.has_as_type_op());
  // Presence is tested, not content, because an unset string reads as empty and the two would look
  // alike.
  EXPECT_FALSE(plain.as_type_op().has_format_string());
  EXPECT_EQ(record("Datepart", {T::DATETIME64}, {T::INT32}, {{"fn", "dayofyear"}}).datepart_op().type(),
            vexopb::DAYOFYEAR);
  auto imp = record("ImputeNa", {T::FLOAT64, T::FLOAT64, T::FLOAT64}, {T::FLOAT64, T::FLOAT64, T::FLOAT64},
                    {{"strategy", "mean"}});
  EXPECT_EQ(list(imp.inputs()), (std::vector<std::string>{"a", "b", "c"}));
  // Output names count up from 'y' by character code, so the third is "{", which follows 'z' in
  // ASCII. Input names count up from 'a' in the same way.
  EXPECT_EQ(list(imp.outputs()), (std::vector<std::string>{"y", "z", "{"}));
  EXPECT_EQ(imp.impute_na_op().type(), vexopb::MEAN);
}

// toprotobuf adds column names to whatever the Transform already holds and doesn't clear it first.
// A caller therefore has to pass a fresh Transform for each op; reusing one gives an op with one
// input the list "a", "a".
TEST(VexoInlineRecords, WritingTwiceAppendsTheNamesTwice) {
  auto op = make_named("Log", in({T::FLOAT64}), out({T::FLOAT64}), {});
  ScratchArchive ziph;
  vexopb::Transform t;
  op->toprotobuf(t, ziph.get(), "");
  op->toprotobuf(t, ziph.get(), "");
  EXPECT_EQ(list(t.inputs()), (std::vector<std::string>{"a", "a"}));
  // The op part is a single field, not a list, so the second write leaves it set just as the first
  // did; only the names pile up.
  EXPECT_TRUE(t.has_log_op());
}

}  // namespace inline_ops_test

}  // namespace
}  // namespace vennelcore::vexo
