// The op base: its checks, its text form, the NA sentinels and the writer.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "../vexo_test_util.h"
#include "vennelcore/vexo/base/exporter.h"
#include "vennelcore/vexo/base/na.h"
#include "vennelcore/vexo/base/writer.h"
#include "vennelcore/vexo/ops/clip_op.h"
#include "vennelcore/vexo/ops/math_ops.h"

namespace vennelcore::vexo {
namespace {

namespace base_test {

using namespace vexo_tests;

// An op that accepts any parameter, to show the text form's lines.
class Keeper final : public VexoOp<Keeper> {
 public:
  using VexoOp::VexoOp;
  static constexpr std::string_view NAME = "Keeper", CLASS = "VqT_Keeper", DOC = "test";
  // Leaving this empty replaces the base's refusal of unknown parameters, so whatever a test
  // passes reaches the text form.
  void validate_parameters(const VexoFrame&, const VexoFrame&, ValueMap&) const override {}
};

TEST(VexoBase, RefusesRepeatedAndSharedColumnsAndLeftOverParameters) {
  VexoColumn a("a", T::FLOAT64), b("b", T::FLOAT64);
  // Returns a callable instead of an op, so that outcome can run the construction and turn its
  // result into "ok" or the error's type and message. Frames are captured by value, so each
  // callable has its own.
  auto make_base = [](VexoFrame i, VexoFrame o, ValueMap kws = {}) {
    return [=] { make<VexoTransformer>(i, o, kws); };
  };
  EXPECT_EQ(outcome(make_base(VexoFrame{a}, VexoFrame{b})), "ok");
  // An op with no columns on either side is valid.
  EXPECT_EQ(outcome(make_base({}, {})), "ok");
  // Equal names, different columns.
  EXPECT_EQ(outcome(make_base(VexoFrame{a}, VexoFrame{VexoColumn("a", T::FLOAT64)})), "ok");
  EXPECT_EQ(outcome(make_base(VexoFrame{a}, VexoFrame{b}, {{"foo", 1}})),
            "AssertionError: Invalid parameters {'foo': 1} in VexoTransformer");
  // The repeated column is reported before the bad parameter.
  EXPECT_EQ(outcome(make_base(VexoFrame{a, a}, VexoFrame{b}, {{"foo", 1}})),
            "AssertionError: Repeating VexoColumns in the iframe");
  // The output frame has its own check and message, separate from the input frame's.
  EXPECT_EQ(outcome(make_base(VexoFrame{a}, VexoFrame{b, b})), "AssertionError: Repeating VexoColumns in the oframe");
  // The same column under another handle is still the same column.
  EXPECT_EQ(outcome(make_base(VexoFrame{a, b}, VexoFrame{b.shallowcopy()})),
            "AssertionError: Same VexoColumns found in the iframe and in the oframe: [" + std::to_string(b.id()) +
                "]. This is not allowed: vexo pipeline never modifies values in-place.");
}

// Two things must survive construction: parameters that the class's own check has already
// accepted, and the frames as they were at that moment.
TEST(VexoBase, KeepsEveryParameterItsChecksTookAndTheFramesAsMade) {
  VexoFrame i = in({T::FLOAT64}), o = out({T::FLOAT64});
  auto op = make<VqT_Power>(i, o, {{"exp", 2}});
  ASSERT_EQ(op->params().size(), 1u);
  EXPECT_EQ(op->params().at(Value("exp")), Value(2));
  i += VexoColumn("late", T::FLOAT64);  // the creator's frame, changed afterwards
  // The op still sees just "a", so adding a column to the caller's frame afterwards does not
  // change an op already made.
  EXPECT_EQ(op->iframe().names(), std::vector<std::string>{"a"});
  // A class's left-over parameter is reported under its own name.
  EXPECT_EQ(outcome([&] { make<VqT_Power>(in({T::FLOAT64}), out({T::FLOAT64}), {{"exp", 2}, {"x", "y"}}); }),
            "AssertionError: Invalid parameters {'x': 'y'} in VqT_Power");
}

TEST(VexoBase, HasNoRecordAndNoEntriesOfItsOwn) {
  auto op = make<VexoTransformer>(in({}), out({}));
  // The plain base can be built and written as text, with "?" for its name, but asking it for a
  // record fails.
  EXPECT_EQ(outcome([&] { record_of(*op); }), "AssertionError: not implemented");
  EXPECT_EQ(op->tovexo(), "  name = \"?\"\n  inputs = []\n  outputs = []\n");
}

TEST(VexoTextForm, WritesOneLinePerParameterThatIsNotNoneInTheGivenOrder) {
  // The null values zeta and none must vanish, while false, 0, "" and the empty list must stay.
  // The test for leaving a line out is null, not emptiness.
  ValueMap kws{{"zeta", Value()},   {"flag", false},         {"zero", 0},    {"empty", ""},
               {"none", Value()},   {"list", Value::list()}, {"alpha", 2.5}, {"names", Value::list({"x", 1})}};
  auto keeper = make<Keeper>(in({T::FLOAT64, T::INT32}), out({T::FLOAT64}), kws);
  const std::string expected =
      "  name = \"Keeper\"\n  inputs = [\"a\", \"b\"]\n  outputs = [\"y\"]\n  flag = false\n  zero = 0\n"
      "  empty = \"\"\n  list = []\n  alpha = 2.5\n  names = [\"x\", 1]\n";
  EXPECT_EQ(keeper->tovexo(), expected);
  // The flag may change how the text is produced but not a character of it.
  EXPECT_EQ(keeper->tovexo(true), expected);

  // A value without a TOML form fails both ways with the first such value's error.
  auto bad = make<Keeper>(in({}), out({}), {{"ok", 1}, {"b1", Value::bytes("x")}, {"b2", Value::list({Value()})}});
  // Both b1 and b2 fail to render, so the error must be that of b1, the earlier one, whichever way
  // the lines are produced.
  EXPECT_EQ(outcome([&] { bad->tovexo(); }), "TypeError: Object of type bytes has no TOML form");
  EXPECT_EQ(outcome([&] { bad->tovexo(true); }), "TypeError: Object of type bytes has no TOML form");
}

TEST(VexoTextForm, ManyParametersRenderAlikeOnThreads) {
  ValueMap kws;
  // Multiples of 3 are null, so 17 of the 50 parameters give no line. The gaps spread through the
  // list would expose lines joined in the wrong order: p1 = 0.5 and p2 = 1.0 must be followed by
  // p4 = 2.0.
  for (int i = 0; i < 50; ++i) kws.set(Value("p" + std::to_string(i)), i % 3 ? Value(i * 0.5) : Value());
  auto op = make<Keeper>(in({}), out({}), kws);
  EXPECT_EQ(op->tovexo(true), op->tovexo(false));
}

TEST(VexoNa, GivesEachTableTypeItsSentinelAndRefusesTheOthers) {
  // These are the same sentinels that an encoded table shows in place of a null, so the two have
  // to change together.
  EXPECT_EQ(get_na(T::INT32), Value(-2147483648LL));
  EXPECT_EQ(get_na(T::INT64), Value(std::numeric_limits<std::int64_t>::min()));
  EXPECT_TRUE(std::isnan(get_na(T::FLOAT32).as_double()));
  EXPECT_TRUE(std::isnan(get_na(T::FLOAT64).as_double()));
  EXPECT_EQ(get_na(T::STR), Value(""));
  // Booleans and datetimes have no value set aside for a null, so asking for one is an error
  // instead of a default.
  EXPECT_EQ(outcome([] { get_na(T::BOOL); }), "AssertionError: no NA for this type");
  EXPECT_EQ(outcome([] { get_na(T::DATETIME64); }), "AssertionError: no NA for this type");
}

TEST(VexoTypes, OrderTextsAndTypeMap) {
  // The enumerators' order is part of the contract: bool below int32, integers below floats, and
  // float32 below float64.
  EXPECT_LT(T::BOOL, T::INT32);
  EXPECT_LT(T::INT64, T::FLOAT32);
  EXPECT_LT(T::FLOAT32, T::FLOAT64);
  EXPECT_EQ(typestr(T::DATETIME64), "datetime64");
  EXPECT_EQ(typemap("float64"), T::FLOAT64);
  // The plain "int" means the 64-bit type.
  EXPECT_EQ(typemap("int"), T::INT64);
  EXPECT_EQ(typemap(framekit::SType::str32), T::STR);
  EXPECT_EQ(outcome([] { typemap("float16"); }), "KeyError: 'float16'");
  EXPECT_TRUE(is_numeric(T::BOOL));
  EXPECT_FALSE(is_numeric(T::STR));
  // Python's instance tests: a truth value is an integer, an integer is not a real.
  EXPECT_TRUE(is_instance(Value(true), PyType::Int));
  EXPECT_FALSE(is_instance(Value(1), PyType::Float));
  EXPECT_TRUE(is_instance(Value(1.0), PyType::Float));
}

TEST(VexoFrames, ColumnsAreSharedHandlesAndDuplicatesAreNewColumns) {
  VexoFrame f = in({T::FLOAT64, T::INT32});
  VexoFrame same = f.shallowcopy();
  // The shallow copy has its own list but the same columns, so a rename through it is visible in
  // f.
  same.set_names({"p", "q"});  // renames the shared columns
  EXPECT_EQ(f.names(), (std::vector<std::string>{"p", "q"}));
  VexoFrame dup = f.duplicate();
  EXPECT_EQ(dup.names(), f.names());
  // A duplicate keeps names and types but gets new ids, so its columns count as different from the
  // originals.
  EXPECT_NE(dup.ids(), f.ids());
  EXPECT_EQ(dup.types(1), T::INT32);
  VexoFrame pick = f.select(std::vector<std::string>{"q", "p"});
  // The result follows the order of the names asked for, not the order in the frame.
  EXPECT_EQ(pick.ids(), (std::vector<std::int64_t>{f.get_column(1).id(), f.get_column(0).id()}));
  EXPECT_EQ(outcome([&] { f.select("nope"); }), "KeyError: 'nope'");
  EXPECT_EQ(outcome([&] { f.get_column(2); }), "IndexError: list index out of range");
  // Binding a frame to itself appends its own columns while the source is the list being grown. It
  // must end at 4 columns, p q p q.
  f.cbind(f);
  EXPECT_EQ(f.size(), 4u);
  // drop works on the frame itself and hands it back; unknown names are ignored.
  EXPECT_EQ(&f.drop({"p", "absent"}), &f);
  // Both columns named "p" go, not just the first.
  EXPECT_EQ(f.names(), (std::vector<std::string>{"q", "q"}));
}

TEST(VexoWriter, KeepsOpsInOrderAndSharesFormatsAndCountersWithNestedWriters) {
  auto outer = std::make_shared<VexoWriter>();
  auto op1 = make<VqT_Log>(in({T::FLOAT64}), out({T::FLOAT64}));
  auto op2 = make<VqT_Exp>(in({T::FLOAT64}), out({T::FLOAT64}));
  *outer += op1;
  *outer += op2;
  ASSERT_EQ(outer->ops().size(), 2u);
  // The writer holds the very op it was given, not a copy of it.
  EXPECT_EQ(outer->ops()[0], op1);

  VexoColumn date("d", T::STR);
  outer->set_datetime_format_str(date, "%Y");
  // The nested writer is made from a shared handle to the outer one, so the outer writer must
  // itself be owned by a shared_ptr. The nested one sees the outer formats but starts with no ops.
  auto nested = std::make_shared<VexoWriter>(outer->shared_from_this());
  EXPECT_EQ(nested->get_datetime_format_str(date), "%Y");
  // Formats are looked up by column identity: a new column with the same name "d" finds nothing.
  EXPECT_EQ(nested->get_datetime_format_str(VexoColumn("d", T::STR)), std::nullopt);
  EXPECT_TRUE(nested->ops().empty());

  outer->add_frame(op1->iframe(), "input");
  ASSERT_NE(outer->frame("input"), nullptr);
  // A role with no frame added gives a null pointer, so callers have to test for it.
  EXPECT_EQ(outer->frame("output"), nullptr);
}

TEST(VexoExporter, AnObjectWithoutAnExportSaysSo) {
  VexoExporter none;
  VexoWriter w;
  // The message is empty, so outcome's text ends right after the colon and space.
  EXPECT_EQ(outcome([&] { none.write_to_vexo(w, {}); }), "NotImplementedError: ");
  EXPECT_EQ(outcome([&] { none.write_inverse_to_vexo(w, {}); }), "NotImplementedError: ");
}

}  // namespace base_test

}  // namespace
}  // namespace vennelcore::vexo
