/*
 * Holds one constant row per op class, tying its name to its kind, its case in the pipeline record
 * and a function that builds it. Callers either walk the rows through op_classes or look one up by
 * name with find_op_class, and then call the row's factory with two frames and a parameter map.
 * The rows are fixed at compile time and shared read-only, so no registration or start-up order is
 * involved. Field numbers 10 to 39 each occur once, and 0 marks the one op without a record case.
 */
#include "vennelcore/vexo/base/catalogue.h"

#include <array>

#include "vennelcore/vexo/ops/aggregate_ops.h"
#include "vennelcore/vexo/ops/arithmetic_ops.h"
#include "vennelcore/vexo/ops/cast_op.h"
#include "vennelcore/vexo/ops/clip_op.h"
#include "vennelcore/vexo/ops/const_ops.h"
#include "vennelcore/vexo/ops/date_ops.h"
#include "vennelcore/vexo/ops/impute_op.h"
#include "vennelcore/vexo/ops/math_ops.h"
#include "vennelcore/vexo/ops/scaling_ops.h"
#include "vennelcore/vexo/ops/table_model_ops.h"

namespace vennelcore::vexo {

namespace {

// record_field is the field number of the case in Transform's `op` oneof
// (vennelcore/vexo/pipeline.proto).
constexpr std::array<OpClass, 31> kOpClasses{{
    {.class_name = "VqT_NewColumn", .name = "NewColumn", .kind = OpKind::Inline, .record_field = 10,
     .make = &make_op<VqT_NewColumn>},
    {.class_name = "VqT_IsNa", .name = "IsNa", .kind = OpKind::Inline, .record_field = 11,
     .make = &make_op<VqT_IsNa>},
    {.class_name = "VqT_FillNa", .name = "FillNa", .kind = OpKind::Inline, .record_field = 12,
     .make = &make_op<VqT_FillNa>},
    {.class_name = "VqT_Sigmoid", .name = "Sigmoid", .kind = OpKind::Inline, .record_field = 13,
     .make = &make_op<VqT_Sigmoid>},
    {.class_name = "VqT_Softmax", .name = "Softmax", .kind = OpKind::Inline, .record_field = 14,
     .make = &make_op<VqT_Softmax>},
    {.class_name = "VqT_Agg", .name = "Agg", .kind = OpKind::Inline, .record_field = 15, .make = &make_op<VqT_Agg>},
    {.class_name = "VqT_Moment", .name = "Moment", .kind = OpKind::Inline, .record_field = 16,
     .make = &make_op<VqT_Moment>},
    {.class_name = "VqT_Median", .name = "Median", .kind = OpKind::Inline, .record_field = 17,
     .make = &make_op<VqT_Median>},
    {.class_name = "VqT_Log", .name = "Log", .kind = OpKind::Inline, .record_field = 18, .make = &make_op<VqT_Log>},
    {.class_name = "VqT_Exp", .name = "Exp", .kind = OpKind::Inline, .record_field = 19, .make = &make_op<VqT_Exp>},
    {.class_name = "VqT_ExpM1", .name = "ExpM1", .kind = OpKind::Inline, .record_field = 20,
     .make = &make_op<VqT_ExpM1>},
    {.class_name = "VqT_Sqrt", .name = "Sqrt", .kind = OpKind::Inline, .record_field = 21,
     .make = &make_op<VqT_Sqrt>},
    {.class_name = "VqT_Power", .name = "Power", .kind = OpKind::Inline, .record_field = 22,
     .make = &make_op<VqT_Power>},
    {.class_name = "VqT_Clip", .name = "Clip", .kind = OpKind::Inline, .record_field = 23,
     .make = &make_op<VqT_Clip>},
    {.class_name = "VqT_AsType", .name = "AsType", .kind = OpKind::Inline, .record_field = 24,
     .make = &make_op<VqT_AsType>},
    {.class_name = "VqT_Normalize", .name = "Normalize", .kind = OpKind::Inline, .record_field = 25,
     .make = &make_op<VqT_Normalize>},
    {.class_name = "VqT_Scale", .name = "Scale", .kind = OpKind::Inline, .record_field = 26,
     .make = &make_op<VqT_Scale>},
    {.class_name = "VqT_KMeans", .name = "KMeans", .kind = OpKind::Table, .record_field = 31, .make = &make_op<VqT_KMeans>},
    {.class_name = "VqT_Map", .name = "Map", .kind = OpKind::Table, .record_field = 32, .make = &make_op<VqT_Map>},
    {.class_name = "VqT_IntervalMap", .name = "IntervalMap", .kind = OpKind::Table, .record_field = 33,
     .make = &make_op<VqT_IntervalMap>},
    {.class_name = "VqT_Replace", .name = "Replace", .kind = OpKind::Table, .record_field = 34, .make = &make_op<VqT_Replace>},
    {.class_name = "VqT_MatrixProduct", .name = "MatrixProduct", .kind = OpKind::Table, .record_field = 35,
     .make = &make_op<VqT_MatrixProduct>},
    {.class_name = "VqT_BinaryOp", .name = "BinaryOp", .kind = OpKind::Inline, .record_field = 27,
     .make = &make_op<VqT_BinaryOp>},
    {.class_name = "VqT_Datepart", .name = "Datepart", .kind = OpKind::Inline, .record_field = 28,
     .make = &make_op<VqT_Datepart>},
    {.class_name = "VqT_DatePolar", .name = "DatePolar", .kind = OpKind::Inline, .record_field = 0,
     .make = &make_op<VqT_DatePolar>},
    {.class_name = "VqT_XGBoost", .name = "XGBoost", .kind = OpKind::Model, .record_field = 36, .make = &make_op<VqT_XGBoost>},
    {.class_name = "VqT_LightGBM", .name = "LightGBM", .kind = OpKind::Model, .record_field = 37, .make = &make_op<VqT_LightGBM>},
    {.class_name = "VqT_ExecPipe", .name = "ExecPipe", .kind = OpKind::Model, .record_field = 38, .make = &make_op<VqT_ExecPipe>},
    {.class_name = "VqT_ConstBinaryOp", .name = "ConstBinaryOp", .kind = OpKind::Inline, .record_field = 29,
     .make = &make_op<VqT_ConstBinaryOp>},
    {.class_name = "VqT_CountVectorizer", .name = "CountVectorizer", .kind = OpKind::Table, .record_field = 39,
     .make = &make_op<VqT_CountVectorizer>},
    {.class_name = "VqT_ImputeNa", .name = "ImputeNa", .kind = OpKind::Inline, .record_field = 30,
     .make = &make_op<VqT_ImputeNa>},
}};

}  // namespace

// The span views the static table itself, so nothing is copied and it stays valid for the whole
// run. Rows come in declaration order, which is not field order: BinaryOp with field 27 follows
// MatrixProduct with field 35. Code that needs a row by field number must compare record_field and
// not compute an index from it.
std::span<const OpClass> op_classes() {
  return kOpClasses;
}

// Matches the short name exactly, case included, by a linear scan of the 31 rows. "Clip" stops at
// the fourteenth row, while "VqT_Clip" matches none because class_name is not compared. A new row
// needs a name of its own, since a second row with the same name would never be reached here.
const OpClass* find_op_class(std::string_view name) {
  // The loop variable has to be a reference: its address is returned, and the address of a
  // per-iteration copy would dangle as soon as the function returned. The pointer handed out leads
  // into the static table, so the caller does not own it and must not delete it.
  for (const auto& c : kOpClasses)
    if (c.name == name) return &c;
  return nullptr;
}

}  // namespace vennelcore::vexo
