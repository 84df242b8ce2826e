/*
 * Composes row statistics out of pipeline ops: no row is calculated here, the functions append ops
 * to the writer and return the frame that the last op fills. Sum, min, max and median take one op;
 * the mean divides a sum, the standard deviation uses the mean twice, and skewness and kurtosis
 * share one chain over two moments. Ops are appended in the order of their data, because a column
 * must be filled by one op before a later one reads it.
 */
#include "vennelcore/vexo/ops/row_chains.h"

#include <algorithm>
#include <limits>

#include "vennelcore/vexo/ops/aggregate_ops.h"
#include "vennelcore/vexo/ops/arithmetic_ops.h"
#include "vennelcore/vexo/ops/math_ops.h"
#include "vennelcore/vexo/ops/table_model_ops.h"

namespace vennelcore::vexo {

namespace {

VexoFrame real_frame(std::string name) {
  return VexoFrame{VexoColumn(std::move(name), VexoType::FLOAT64)};
}

VexoFrame agg(VexoWriter& vexo, const VexoFrame& iframe, const char* op, VexoFrame oframe) {
  vexo += make<VqT_Agg>(iframe, oframe, {{"op", Value(op)}});
  return oframe;
}

// m_order / m2^power with an exactly zero denominator read as +inf, so a
// row of equal values gives 0.
VexoFrame standardised_moment(VexoWriter& vexo, const VexoFrame& iframe, std::int64_t order, Value power,
                              const char* moment_name, const char* power_name, VexoFrame oframe) {
  VexoFrame m2 = real_frame("m2"), mk = real_frame(moment_name);
  vexo += make<VqT_Moment>(iframe, m2, {{"order", Value(std::int64_t{2})}});
  vexo += make<VqT_Moment>(iframe, mk, {{"order", Value(order)}});
  VexoFrame pow = real_frame(power_name);
  vexo += make<VqT_ConstBinaryOp>(
      m2, pow, {{"op", Value("pow")}, {"const", std::move(power)}, {"pos", Value("right")}});
  VexoFrame pow_inf = pow.duplicate();
  // Without the swap, a row such as 5, 5, 5 would divide 0 by 0 and give NaN, whereas 0 / inf is
  // 0. A tiny denominator that is not exactly zero matches no key and is used as it is.
  vexo += make<VqT_Replace>(
      pow, pow_inf,
      {{"map", Value::list({Value::list({Value(0.0), Value(std::numeric_limits<double>::infinity())})})}});
  // The divide op takes its operands by position, so the moment must come first and the
  // denominator second.
  VexoFrame div = mk.shallowcopy();
  div.cbind(pow_inf);
  vexo += make<VqT_BinaryOp>(div, oframe, {{"op", Value("divide")}});
  return oframe;
}

}  // namespace

VexoFrame vexo_sum(VexoWriter& vexo, const VexoFrame& iframe) {
  VexoType greatest = iframe.get_column(0).type();
  // The pick follows the ordering of VexoType itself, so for mixed inputs the type that compares
  // greatest becomes the output type. The first column seeds the search, so the frame needs at
  // least one.
  for (const auto& c : iframe) greatest = std::max(greatest, c.type());
  return agg(vexo, iframe, "sum", VexoFrame{VexoColumn("sum", greatest)});
}

VexoFrame vexo_mean(VexoWriter& vexo, const VexoFrame& iframe) {
  const VexoFrame sum = vexo_sum(vexo, iframe);
  VexoFrame oframe = real_frame("mean");
  // "pos" set to "right" makes this sum / n rather than n / sum: a row 1, 2, 6 has sum 9 and n =
  // 3, giving 3.
  vexo += make<VqT_ConstBinaryOp>(sum, oframe,
                                  {{"op", Value("divide")},
                                   {"const", Value(static_cast<std::int64_t>(iframe.size()))},
                                   {"pos", Value("right")}});
  return oframe;
}

VexoFrame vexo_min(VexoWriter& vexo, const VexoFrame& iframe) {
  // The result column is declared float64 whatever the input types are, unlike that of the sum;
  // the maximum does the same.
  return agg(vexo, iframe, "min", real_frame("min"));
}

VexoFrame vexo_max(VexoWriter& vexo, const VexoFrame& iframe) {
  return agg(vexo, iframe, "max", real_frame("max"));
}

VexoFrame vexo_median(VexoWriter& vexo, const VexoFrame& iframe) {
  VexoFrame oframe = real_frame("median");
  vexo += make<VqT_Median>(iframe, oframe);
  return oframe;
}

VexoFrame vexo_std(VexoWriter& vexo, const VexoFrame& iframe) {
  const VexoFrame mean = vexo_mean(vexo, iframe);
  VexoFrame squares;
  for (const auto& col : iframe) {
    // The mean is the left operand, so the difference is mean - x; its sign is lost in the square.
    // A column "a" yields "a_diff" and then "a_diff_squared".
    VexoFrame pair = mean.shallowcopy();
    pair += col;
    VexoColumn diff(col.name() + "_diff", VexoType::FLOAT64);
    vexo += make<VqT_BinaryOp>(pair, VexoFrame{diff}, {{"op", Value("subtract")}});
    VexoColumn sq(diff.name() + "_squared", VexoType::FLOAT64);
    vexo += make<VqT_ConstBinaryOp>(
        VexoFrame{diff}, VexoFrame{sq},
        {{"op", Value("pow")}, {"const", Value(std::int64_t{2})}, {"pos", Value("right")}});
    squares += sq;
  }
  // There is one square per input column, so vexo_mean divides by the same n again. For the row 1,
  // 3 the mean is 2, the differences are 1 and -1, the variance is (1 + 1) / 2 = 1 and the result
  // 1.
  const VexoFrame variance = vexo_mean(vexo, squares);
  VexoFrame oframe = real_frame("std_dev");
  vexo += make<VqT_Sqrt>(variance, oframe);
  return oframe;
}

VexoFrame vexo_skew(VexoWriter& vexo, const VexoFrame& iframe) {
  // The third moment over m2^1.5: the row 0, 0, 3 has mean 1, m2 = 6 / 3 = 2 and m3 = 6 / 3 = 2,
  // so the result is 2 / 2.83, about 0.71.
  return standardised_moment(vexo, iframe, 3, Value(1.5), "m3", "m2_pow", real_frame("skew"));
}

VexoFrame vexo_kurtosis(VexoWriter& vexo, const VexoFrame& iframe) {
  // The fourth moment over m2 squared, less 3 in the op below, which puts a normal distribution at
  // 0. The row 0, 0, 3 has m4 = 18 / 3 = 6 and m2 = 2, so 6 / 4 = 1.5 becomes -1.5.
  const VexoFrame pearson = standardised_moment(vexo, iframe, 4, Value(std::int64_t{2}), "m4", "m2_squared",
                                                real_frame("pearson_moment"));
  VexoFrame oframe = real_frame("fischer_moment");
  vexo += make<VqT_ConstBinaryOp>(
      pearson, oframe,
      {{"op", Value("subtract")}, {"const", Value(std::int64_t{3})}, {"pos", Value("right")}});
  return oframe;
}

}  // namespace vennelcore::vexo
