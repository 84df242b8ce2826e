#include "vennelcore/transformers/lags/interaction.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/transformers/lags/messages.h"
#include "vennelcore/vexo/base/transformer.h"
#include "vennelcore/vexo/ops/arithmetic_ops.h"
#include "vennelcore/vexo/ops/const_ops.h"
#include "vennelcore/vexo/ops/steps.h"
#include "vennelcore/vexo/ops/table_model_ops.h"

namespace vennelcore::transformers {

namespace msg = lag_messages;
using core::Value;
using framekit::Column;
using framekit::SType;
using vexo::VexoColumn;
using vexo::VexoFrame;
using vexo::VexoType;

namespace {

struct OperatorRow {
  std::string_view symbol;
  std::string_view name;      // the short name of feature names
  std::string_view pipeline;  // the scoring pipeline's arithmetic op
};
constexpr std::array<OperatorRow, 4> kOperators = {{
    {.symbol = "+", .name = "add", .pipeline = "add"},
    {.symbol = "-", .name = "sub", .pipeline = "subtract"},
    {.symbol = "*", .name = "mul", .pipeline = "multiply"},
    {.symbol = "/", .name = "div", .pipeline = "divide"},
}};

const OperatorRow& row_of(std::string_view symbol) {
  for (const OperatorRow& r : kOperators)
    if (r.symbol == symbol) return r;
  throw ValueError(fmt::format(fmt::runtime(msg::kInvalidOperator), symbol));
}

// Where the divisor of "/" counts as zero: NumPy's isclose(y, 0).
constexpr double kZeroTolerance = 1e-08;

// Rank of a storage type in the order the result type is chosen by.
int width_rank(SType t) {
  switch (t) {
    case SType::bool8: return 0;
    case SType::int8:
    case SType::int16:
    case SType::int32: return 1;
    case SType::int64: return 2;
    case SType::float32: return 3;
    case SType::float64: return 4;
    default: break;
  }
  throw ValueError(fmt::format("Lag interaction operands must be numeric, not {}", framekit::stype_name(t)));
}

}  // namespace

LagsInteraction::LagsInteraction(std::int64_t lh_size, std::int64_t rh_size, std::string_view op)
    : lh_size_(lh_size), rh_size_(rh_size) {
  for (const OperatorRow& r : kOperators) {
    if (r.symbol == op || r.name == op) {
      operator_ = std::string(r.symbol);
      return;
    }
  }
  throw ValueError(fmt::format(fmt::runtime(msg::kInvalidOperator), op));
}

LagsInteraction LagsInteraction::from_values(const Value& lh_size, const Value& rh_size, const Value& op) {
  // None passes the type test and is then no operator.
  if (op.is_null()) throw ValueError(fmt::format(fmt::runtime(msg::kInvalidOperator), "None"));
  if (!op.is_string()) throw TypeError(fmt::format(fmt::runtime(msg::kOperatorType), op.type_name()));
  return LagsInteraction(lh_size.as_int(), rh_size.as_int(), op.as_string());
}

std::string LagsInteraction::operator_txt() const { return std::string(row_of(operator_).name); }

std::vector<std::string> LagsInteraction::supported_operators() {
  std::vector<std::string> out;
  for (const OperatorRow& r : kOperators) out.emplace_back(r.symbol);
  return out;
}

std::string LagsInteraction::repr_str() const { return pyformat(msg::kInteractionRepr, lh_size_, operator_, rh_size_); }

bool LagsInteraction::equals(const core::ValueObject& other) const {
  const auto* o = dynamic_cast<const LagsInteraction*>(&other);
  return o && o->lh_size_ == lh_size_ && o->rh_size_ == rh_size_ && o->operator_ == operator_;
}

Column LagsInteraction::calculate(const Column& x, const Column& y, double nan_value) const {
  if (x.nrows() != y.nrows())
    throw ValueError(fmt::format("operands could not be broadcast together with shapes ({},) ({},)", x.nrows(),
                                 y.nrows()));
  const int rank = std::max(width_rank(x.stype()), width_rank(y.stype()));
  const char op = operator_[0];
  const std::size_t n = x.nrows();
  const Column xd = x.cast(SType::float64), yd = y.cast(SType::float64);
  const double* px = xd.values<double>();
  const double* py = yd.values<double>();
  auto defined = [&](std::size_t i) {
    if (px[i] == nan_value || py[i] == nan_value) return false;
    return !(op == '/' && std::abs(py[i]) <= kZeroTolerance);
  };
  if (op == '/' || rank >= 3) {
    std::vector<double> z(n, nan_value);
    for (std::size_t i = 0; i < n; ++i) {
      if (!defined(i)) continue;
      switch (op) {
        case '+': z[i] = px[i] + py[i]; break;
        case '-': z[i] = px[i] - py[i]; break;
        case '*': z[i] = px[i] * py[i]; break;
        default: z[i] = px[i] / py[i]; break;
      }
    }
    Column out = Column::from_vector(z);
    return op != '/' && rank == 3 ? out.cast(SType::float32) : out;
  }
  // Integer operands: integer arithmetic, the marker as an integer.
  const Column xi = x.cast(SType::int64), yi = y.cast(SType::int64);
  const std::int64_t* ix = xi.values<std::int64_t>();
  const std::int64_t* iy = yi.values<std::int64_t>();
  std::vector<framekit::Scalar> z(n, framekit::Scalar(static_cast<std::int64_t>(nan_value)));
  for (std::size_t i = 0; i < n; ++i) {
    if (x.is_na(i) || y.is_na(i)) {
      z[i] = framekit::Scalar();
      continue;
    }
    if (!defined(i)) continue;
    switch (op) {
      case '+': z[i] = framekit::Scalar(ix[i] + iy[i]); break;
      case '-': z[i] = framekit::Scalar(ix[i] - iy[i]); break;
      default: z[i] = framekit::Scalar(ix[i] * iy[i]); break;
    }
  }
  return Column::from_scalars(z, SType::int64);
}

VexoFrame LagsInteraction::calculate_vexo(vexo::VexoWriter& vexo, const VexoFrame& xframe, const VexoFrame& yframe,
                                          double nan_value) const {
  VZ_ASSERT(xframe.size() == yframe.size(), "");
  const std::string_view op = row_of(operator_).pipeline;
  const VexoFrame na_x = xframe.duplicate(), na_y = yframe.duplicate();
  auto marker_to_na = [&](const VexoFrame& in, const VexoFrame& out) {
    const Value key = vexo::convert(Value(nan_value), out.get_column(0).pytype());
    vexo += vexo::make<vexo::VqT_Replace>(in, out, {{Value("map"), Value::list({Value::list({key, Value()})})}});
  };
  marker_to_na(xframe, na_x);
  marker_to_na(yframe, na_y);
  VexoFrame oframe;
  for (std::size_t i = 0; i < na_x.size(); ++i) {
    VexoFrame binframe{na_x.get_column(i), na_y.get_column(i)};
    VexoType odtype = std::max(binframe.types(0), binframe.types(1));
    if (op == "divide") odtype = std::max(odtype, VexoType::FLOAT64);
    else odtype = std::max(odtype, VexoType::INT64);
    binframe = vexo::AsType(odtype).write_to_vexo(vexo, binframe);
    if (op == "divide") {
      // The divisor within the tolerance of zero becomes missing, as in
      // process: a factor of 1 or missing from an interval map, times the
      // divisor.
      const VexoColumn divisor = binframe.get_column(1);
      const VexoColumn factor(divisor.name() + "_nonzero", VexoType::FLOAT64);
      const double below = std::nextafter(-kZeroTolerance, -std::numeric_limits<double>::infinity());
      vexo += vexo::make<vexo::VqT_IntervalMap>(
          VexoFrame{divisor}, VexoFrame{factor},
          {{Value("breakpoints"), Value::list({Value(below), Value(kZeroTolerance)})},
           {Value("values"), Value::list({Value::list({Value(1.0)}), Value::list({Value()}),
                                          Value::list({Value(1.0)}), Value::list({Value()})})}});
      const VexoColumn masked = divisor.duplicate();
      vexo += vexo::make<vexo::VqT_BinaryOp>(VexoFrame{divisor, factor}, VexoFrame{masked},
                                             {{Value("op"), Value("multiply")}});
      binframe = VexoFrame{binframe.get_column(0), masked};
    }
    const VexoColumn ocol_na(fmt::format("{}_{}_{}", binframe.get_column(0).name(), op, binframe.get_column(1).name()),
                             odtype);
    const VexoColumn ocol = ocol_na.duplicate();
    vexo += vexo::make<vexo::VqT_BinaryOp>(binframe, VexoFrame{ocol_na}, {{Value("op"), Value(std::string(op))}});
    vexo += vexo::make<vexo::VqT_FillNa>(VexoFrame{ocol_na}, VexoFrame{ocol},
                                         {{Value("repl"), vexo::convert(Value(nan_value), ocol.pytype())}});
    oframe += ocol;
  }
  std::vector<std::string> names;
  for (std::size_t i = 0; i < oframe.size(); ++i) names.push_back(std::to_string(i));
  oframe.set_names(names);
  return oframe;
}

}  // namespace vennelcore::transformers
