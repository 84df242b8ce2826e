#include <gtest/gtest.h>

#include <string>

#include "vennelcore/vexo/pipeline.pb.h"

namespace {

// A reader must be able to tell "not set" from every real choice: each enum's
// zero is its own *_UNSPECIFIED.
TEST(VexoRecords, EveryEnumStartsWithItsUnspecifiedValue) {
  const auto* file = vexopb::Pipeline::descriptor()->file();
  ASSERT_GT(file->enum_type_count(), 0);
  for (int i = 0; i < file->enum_type_count(); ++i) {
    const auto* e = file->enum_type(i);
    ASSERT_GT(e->value_count(), 0) << e->name();
    const auto* zero = e->FindValueByNumber(0);
    ASSERT_NE(zero, nullptr) << e->name();
    EXPECT_TRUE(zero->name().ends_with("_UNSPECIFIED")) << e->name() << ": " << zero->name();
  }
  vexopb::CountVectorizerOp cv;
  EXPECT_EQ(cv.analyzer(), vexopb::ANALYZER_UNSPECIFIED);
  EXPECT_EQ(cv.strip(), vexopb::STRIP_UNSPECIFIED);
}

// Columns are bound by id: two columns of one name survive the round trip as
// two columns, and a step's op and ids come back as written.
TEST(VexoRecords, PipelineRoundTripKeepsIdsOpsAndNullPositions) {
  vexopb::Pipeline p;
  for (int64_t id : {7, 9}) {
    auto* c = p.add_columns();
    c->set_id(id);
    c->set_name("sum");
    c->set_type(vexopb::FLOAT64);
  }
  p.add_input_ids(7);
  p.add_output_ids(9);
  p.add_na_values("");
  (*p.mutable_datetime_formats())[7] = "%Y-%m-%d";
  auto* step = p.add_steps();
  step->add_input_ids(7);
  step->add_output_ids(9);
  auto* t = step->mutable_transform();
  t->add_inputs("sum");
  t->add_outputs("sum");
  auto* cb = t->mutable_const_binary_op();
  cb->set_pos(vexopb::LEFT);
  cb->set_type(vexopb::DIVIDE);
  cb->set_float64_val(1.0);
  auto* nulls = step->add_table_nulls();
  nulls->set_file_name("vexo/map-key-u.0");
  nulls->add_positions(2);

  std::string bytes;
  ASSERT_TRUE(p.SerializeToString(&bytes));
  vexopb::Pipeline back;
  ASSERT_TRUE(back.ParseFromString(bytes));
  ASSERT_EQ(back.columns_size(), 2);
  EXPECT_EQ(back.columns(1).id(), 9);
  EXPECT_EQ(back.datetime_formats().at(7), "%Y-%m-%d");
  const auto& bt = back.steps(0).transform();
  ASSERT_EQ(bt.op_case(), vexopb::Transform::kConstBinaryOp);
  EXPECT_EQ(bt.const_binary_op().val_case(), vexopb::ConstBinaryOp::kFloat64Val);
  EXPECT_EQ(back.steps(0).table_nulls(0).positions(0), 2);
}

}  // namespace
