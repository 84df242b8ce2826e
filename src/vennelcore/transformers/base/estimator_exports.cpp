/*
 * Turns fitted learnkit estimators into steps of a vexo graph, so that the graph repeats their
 * predict or transform. Each export takes a frame of input columns, appends its steps to the
 * writer and returns the frame of columns that the last step fills; that frame feeds the next
 * export. export_estimator picks the export by the runtime class, and export_pipeline calls it
 * once per step, so pipelines may nest. The writer is the state they share: steps must be appended
 * in the order in which their inputs come into being, and an export that throws midway leaves the
 * steps it has already appended.
 */
#include "vennelcore/transformers/base/estimator_exports.h"

#include <cmath>
#include <limits>
#include <string>

#include <fmt/format.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/transformers/base/vexo_steps.h"
#include "vennelcore/transformers/messages.h"
#include "vennelcore/vexo/base/transformer.h"
#include "vennelcore/vexo/ops/aggregate_ops.h"
#include "vennelcore/vexo/ops/arithmetic_ops.h"
#include "vennelcore/vexo/ops/const_ops.h"
#include "vennelcore/vexo/ops/math_ops.h"
#include "vennelcore/vexo/ops/scaling_ops.h"
#include "vennelcore/vexo/ops/steps.h"
#include "vennelcore/vexo/ops/table_model_ops.h"

namespace vennelcore::transformers {

using core::Value;
using vexo::VexoColumn;
using vexo::VexoFrame;
using vexo::VexoType;

namespace {

namespace text = framekit::text;

// Appends one arithmetic step between a column and a constant. With pos "left" the constant is the
// left operand, which matters for "subtract" and "divide": "divide" with 1 on the left gives 1 /
// x, and "subtract" gives 1 - x. For "add" and "multiply" either side gives the same value.
void append_const(vexo::VexoWriter& vexo, const VexoColumn& in, const VexoColumn& out, const char* op, Value c,
                  const char* pos) {
  vexo += vexo::make<vexo::VqT_ConstBinaryOp>(VexoFrame{in}, VexoFrame{out},
                                              {{Value("op"), Value(op)}, {Value("const"), std::move(c)}, {Value("pos"), Value(pos)}});
}

// Nests the matrix as a list of row lists, the form in which the steps here carry constants. A 1 x
// 3 matrix becomes one list holding a list of three numbers; a matrix without rows becomes an
// empty list.
Value matrix_value(const learnkit::RowMatrix& m) {
  std::vector<Value> rows;
  for (Eigen::Index i = 0; i < m.rows(); ++i) {
    std::vector<Value> row;
    for (Eigen::Index j = 0; j < m.cols(); ++j) row.emplace_back(m(i, j));
    rows.push_back(Value::list(std::move(row)));
  }
  return Value::list(std::move(rows));
}

// The linear columns "0" .. "k-1" of `coef` times the float64 inputs.
VexoFrame linear_stage(vexo::VexoWriter& vexo, const VexoFrame& iframe, const learnkit::RowMatrix& coef) {
  // The cast makes the inputs match the float64 coefficients. Each row of coef yields one output
  // column, so coef needs one column per input, in the order of the frame.
  const VexoFrame cast = vexo_cast(vexo, iframe, VexoType::FLOAT64);
  VexoFrame linear;
  for (Eigen::Index k = 0; k < coef.rows(); ++k) linear += VexoColumn(std::to_string(k), "float64");
  vexo += vexo::make<vexo::VqT_MatrixProduct>(cast, linear, {{Value("matrix"), matrix_value(coef)}});
  return linear;
}

}  // namespace

// Appends one count step per input column, all sharing one set of keywords and so one vocabulary.
// With a vocabulary of n terms, the result has n columns for each input, grouped by input in frame
// order.
VexoFrame export_count_vectorizer(const learnkit::CountVectorizer& v, vexo::VexoWriter& vexo, const VexoFrame& iframe) {
  VZ_ASSERT(v.fitted(), "");
  const learnkit::CountParams& p = v.params();
  core::ValueMap vocabulary;
  // The index of a term is the position of its count column within the group, so the indices have
  // to stay as the fit assigned them.
  for (const auto& [term, index] : v.vocabulary()) vocabulary.set(Value(term), Value(index));
  core::ValueMap kws;
  kws.set(Value("vocabulary"), Value::dict(std::move(vocabulary)));
  kws.set(Value("binary"), Value(p.binary));
  const char* analyzer = p.analyzer == text::Analyzer::Word ? "word" : p.analyzer == text::Analyzer::Char ? "char" : "char_wb";
  kws.set(Value("analyzer"), Value(analyzer));
  kws.set(Value("strip_accents"), p.strip_accents == text::StripAccents::None    ? Value()
                                  : p.strip_accents == text::StripAccents::Ascii ? Value("ascii")
                                                                                : Value("unicode"));
  kws.set(Value("lowercase"), Value(p.lowercase));
  kws.set(Value("ngram_min"), Value(static_cast<std::int64_t>(p.ngram_min)));
  kws.set(Value("ngram_max"), Value(static_cast<std::int64_t>(p.ngram_max)));
  // Stop words and the token pattern are passed on for word analysis only; the character analyzers
  // get neither keyword.
  if (p.analyzer == text::Analyzer::Word) {
    std::vector<Value> stop;
    for (const std::string& w : p.stop_words) stop.emplace_back(w);
    kws.set(Value("stop_words"), Value::list(std::move(stop)));
    kws.set(Value("token_pattern"), Value(p.token_pattern));
  }
  const std::size_t n = v.vocabulary().size();
  VexoFrame oframe;
  for (const VexoColumn& col : iframe) {
    const VexoFrame xnew = vexo_cast(vexo, VexoFrame{col}, VexoType::STR);
    VexoFrame counts;
    // The number in the name is the vocabulary index: a column "text" with three terms gives
    // "text.countvec.0" to "text.countvec.2". The input name as prefix keeps the groups of several
    // inputs apart.
    for (std::size_t i = 0; i < n; ++i) counts += VexoColumn(col.name() + ".countvec." + std::to_string(i), "int32");
    vexo += vexo::make<vexo::VqT_CountVectorizer>(xnew, counts, kws);
    oframe.cbind(counts);
  }
  return oframe;
}

// Applies up to three stages in a fixed order: sublinear term frequency, idf, row norm. Each stage
// replaces x with its own output, and a disabled stage leaves x alone. With all of them off, the
// result is just the float64 cast of the input.
VexoFrame export_tfidf_weighting(const learnkit::TfidfTransformer& t, vexo::VexoWriter& vexo, const VexoFrame& iframe) {
  const learnkit::TfidfWeighting& w = t.weighting();
  VexoFrame x = vexo_cast(vexo, iframe, VexoType::FLOAT64);
  // Computes 1 + log(count) in separate steps. A count of 1 gives log 0, then 1. A count of 0
  // gives minus infinity, which adding 1 doesn't change, so the last step maps exactly that value
  // to 0 and absent terms stay at zero.
  if (w.sublinear_tf) {
    VexoFrame o;
    for (const VexoColumn& c : x) {
      VexoColumn l = c.duplicate();
      l.set_name(c.name() + "_log");
      vexo += vexo::make<vexo::VqT_Log>(VexoFrame{c}, VexoFrame{l}, {});
      VexoColumn p = l.duplicate();
      p.set_name(l.name() + "_1");
      append_const(vexo, l, p, "add", Value(1), "left");
      const VexoColumn r = p.duplicate();
      const Value pair = Value::tuple({Value(-std::numeric_limits<double>::infinity()), Value(0.0)});
      vexo += vexo::make<vexo::VqT_Replace>(VexoFrame{p}, VexoFrame{r}, {{Value("map"), Value::list({pair})}});
      o += r;
    }
    x = o;
  }
  if (w.use_idf) {
    // The idf weights are matched to columns by position, so the frame must have exactly one
    // column per weight. Counts made from two input columns are twice as wide as the vocabulary
    // and pass only if the idf vector is that long too.
    VZ_ASSERT(t.fitted() && t.idf().size() == x.size(), "");
    VexoFrame o;
    for (std::size_t i = 0; i < x.size(); ++i) {
      // From here the columns are named by position, "0", "1" and so on; the names of the incoming
      // count columns are dropped.
      const VexoColumn out(std::to_string(i), "float64");
      append_const(vexo, x.get_column(i), out, "multiply", Value(t.idf()[i]), "right");
      o += out;
    }
    x = o;
  }
  if (w.norm != learnkit::RowNorm::None) {
    // The norm is taken across the whole row, so all columns go into a single step, unlike the
    // stages above, which work column by column.
    VexoFrame o = x.duplicate();
    std::vector<std::string> names = x.names();
    for (std::string& s : names) s += "_norm";
    o.set_names(names);
    vexo += vexo::make<vexo::VqT_Normalize>(x, o, {{Value("norm"), Value(w.norm == learnkit::RowNorm::L1 ? "l1" : "l2")}});
    x = o;
  }
  return x;
}

// Counts first, then weights the counts; the columns reach the weighting in vocabulary order,
// which is the order its idf vector is matched against.
VexoFrame export_tfidf_vectorizer(const learnkit::TfidfVectorizer& v, vexo::VexoWriter& vexo, const VexoFrame& iframe) {
  return export_tfidf_weighting(v.tfidf(), vexo, export_count_vectorizer(v.counter(), vexo, iframe));
}

// Multiplies each feature by its ratio and hands the scaled frame to the export of the inner
// linear model, whose output columns are returned unchanged.
VexoFrame export_nbsvm(const learnkit::NbSvmClassifier& m, vexo::VexoWriter& vexo, const VexoFrame& iframe) {
  // Never fitted: no ratios to write. A first fit that failed in its model
  // left the ratios: they are written before the missing model is found.
  if (!m.fitted() && m.r().empty()) throw AttributeError(std::string(kNbSvmNoRatios));
  VZ_ASSERT(iframe.size() == m.r().size(), "");
  VexoFrame scaled;
  for (std::size_t i = 0; i < iframe.size(); ++i) {
    const VexoColumn& c = iframe.get_column(i);
    const VexoColumn s = c.duplicate();
    append_const(vexo, c, s, "multiply", Value(m.r()[i]), "left");
    scaled += s;
  }
  if (!m.fitted()) throw AttributeError(std::string(kNbSvmNoModel));
  // A null logistic() means the inner model is the ridge, which is then dereferenced without a
  // further test; this relies on a fitted classifier holding one of the two.
  if (const learnkit::LogisticRegression* lr = m.logistic()) return export_logistic(*lr, vexo, scaled);
  return export_ridge(*m.ridge(), vexo, scaled);
}

// Writes class probabilities, not labels. Linear scores plus intercepts go through a softmax, or
// through one sigmoid per score when there is a single coefficient row or the model was fitted as
// "ovr".
VexoFrame export_logistic(const learnkit::LogisticRegression& m, vexo::VexoWriter& vexo, const VexoFrame& iframe) {
  if (!m.fitted()) throw AttributeError(std::string(kLogisticNoCoef));
  const learnkit::RowMatrix& coef = m.coef();
  const bool sigmoid = coef.rows() == 1 || m.params().multi_class == "ovr";
  const VexoFrame linear = linear_stage(vexo, iframe, coef);
  std::vector<double> b = m.intercept();
  if (b.size() == 1) b.assign(static_cast<std::size_t>(coef.rows()), b[0]);
  VexoFrame logits;
  for (std::size_t i = 0; i < linear.size(); ++i) {
    const VexoColumn z = linear.get_column(i).duplicate();
    append_const(vexo, linear.get_column(i), z, "add", Value(b[i]), "left");
    logits += z;
  }
  if (!sigmoid) {
    VexoFrame out;
    for (const VexoColumn& z : logits) out += VexoColumn(z.name() + "_softmax", "float64");
    vexo += vexo::make<vexo::VqT_Softmax>(logits, out, {});
    return out;
  }
  VexoFrame probs;
  // Builds 1 / (1 + exp(-z)) from four elementary steps. For z = 0 they give 0, 1, 2 and finally
  // 0.5.
  for (const VexoColumn& z : logits) {
    const VexoColumn neg = z.duplicate();
    append_const(vexo, z, neg, "multiply", Value(-1), "left");
    const VexoColumn e = neg.duplicate();
    vexo += vexo::make<vexo::VqT_Exp>(VexoFrame{neg}, VexoFrame{e}, {});
    const VexoColumn one_plus = e.duplicate();
    append_const(vexo, e, one_plus, "add", Value(1), "left");
    const VexoColumn p = one_plus.duplicate();
    append_const(vexo, one_plus, p, "divide", Value(1), "left");
    probs.cbind(VexoFrame{p});
  }
  // One coefficient row means two classes, and the score belongs to the second. The complement
  // goes first, so p = 0.8 yields the columns 0.2, 0.8 in class order.
  if (probs.size() == 1) {
    VexoFrame complement = probs.duplicate();
    complement.set_names({probs.get_column(0).name() + "_complement"});
    vexo += vexo::make<vexo::VqT_ConstBinaryOp>(
        probs, complement, {{Value("op"), Value("subtract")}, {Value("const"), Value(1)}, {Value("pos"), Value("left")}});
    VexoFrame out = complement.shallowcopy();
    out.cbind(probs);
    return out;
  }
  // One-versus-rest sigmoids are independent and need not add up to 1, so each is divided by their
  // row sum. Scores 0.6, 0.3 and 0.3 add up to 1.2 and become 0.5, 0.25 and 0.25.
  const VexoColumn sum("sum", "float64");
  vexo += vexo::make<vexo::VqT_Agg>(probs, VexoFrame{sum}, {{Value("op"), Value("sum")}});
  VexoFrame out;
  for (const VexoColumn& c : probs) {
    const VexoColumn d = c.duplicate();
    vexo += vexo::make<vexo::VqT_BinaryOp>(VexoFrame{c, sum}, VexoFrame{d}, {{Value("op"), Value("divide")}});
    out += d;
  }
  return out;
}

// Produces one column, the prediction: the inputs times the coefficients, plus the intercept.
VexoFrame export_ridge(const learnkit::Ridge& m, vexo::VexoWriter& vexo, const VexoFrame& iframe) {
  // The casts come first; an unfitted model is found at its coefficients.
  const VexoFrame cast = vexo_cast(vexo, iframe, VexoType::FLOAT64);
  if (!m.fitted()) throw AttributeError(std::string(kRidgeNoCoef));
  // The coefficients are a flat vector; viewing them as a matrix of one row lets linear_stage
  // treat the regression as a model with a single output.
  const learnkit::RowMatrix coef =
      Eigen::Map<const learnkit::RowMatrix>(m.coef().data(), 1, static_cast<Eigen::Index>(m.coef().size()));
  const VexoFrame linear = linear_stage(vexo, cast, coef);
  VexoFrame out;
  for (const VexoColumn& c : linear) {
    const VexoColumn d = c.duplicate();
    append_const(vexo, c, d, "add", Value(m.intercept()), "right");
    out += d;
  }
  return out;
}

// Encodes one integer column through a lookup table with a row for each value from 0 to n_values -
// 1. With n_values = 3, the key 1 maps to 0, 1, 0. A key outside that range takes the "missing"
// row, which is all zeros, and raises nothing. The table holds n_values squared cells, so it grows
// quickly for wide categories.
VexoFrame one_hot_encode_map(vexo::VexoWriter& vexo, const VexoColumn& icol, std::int64_t n_values,
                             framekit::DType dtype) {
  const VexoFrame key = vexo_cast(vexo, VexoFrame{icol}, vexo::typemap("int"));
  const VexoType out_type = vexo::typemap(framekit::dtype_name(dtype));
  const vexo::PyType kind = vexo::pytype(out_type);
  VexoFrame out;
  core::Value::List entries;
  for (std::int64_t v = 0; v < n_values; ++v) {
    out += VexoColumn(icol.name() + "_" + std::to_string(v), out_type);
    core::Value::List row;
    // The cells are converted to the Python kind of the output type, so that the constants in the
    // table agree with the declared columns.
    for (std::int64_t j = 0; j < n_values; ++j) row.push_back(vexo::convert(Value(std::int64_t{j == v}), kind));
    entries.push_back(Value::list({Value::list({Value(v)}), Value::list(std::move(row))}));
  }
  const core::Value::List missing(out.size(), vexo::convert(Value(std::int64_t{0}), kind));
  vexo += vexo::make<vexo::VqT_Map>(key, out,
                                    {{Value("map"), Value::list(std::move(entries))},
                                     {Value("missing"), Value::list(missing)}});
  return out;
}

// Puts the encoded columns first, in the order of the selection, and the unselected inputs after
// them in their own order. With nothing selected the input frame is returned and no step is
// written.
VexoFrame export_one_hot(const learnkit::OneHotEncoder& e, vexo::VexoWriter& vexo, const VexoFrame& iframe) {
  VZ_ASSERT(e.fitted(), "");
  const std::vector<std::int64_t>& selected = e.selected_();
  if (selected.empty()) return iframe;
  // The fit's selection is ascending; its counts follow it.
  VZ_ASSERT(iframe.size() == static_cast<std::size_t>(e.n_features_in()), "");
  VexoFrame block;
  std::vector<bool> encoded(iframe.size(), false);
  for (std::size_t k = 0; k < selected.size(); ++k) {
    const auto p = static_cast<std::size_t>(selected[k]);
    encoded[p] = true;
    // k indexes the selection and p the input frame: the value counts are stored per selected
    // column, not per input.
    block.cbind(one_hot_encode_map(vexo, iframe.get_column(p), e.n_values_()[k], e.dtype()));
  }
  // Active features are positions in the joined block, so this has to run before the unselected
  // columns are appended. For two columns with 3 and 2 values, the positions 0 to 2 belong to the
  // first and 3 to 4 to the second; an active list of 0, 2, 4 keeps three of the five.
  if (e.n_values_auto()) {
    std::vector<std::size_t> active;
    for (std::int64_t a : e.active_features_()) active.push_back(static_cast<std::size_t>(a));
    block = block.select_positions(active);
  }
  for (std::size_t p = 0; p < iframe.size(); ++p)
    if (!encoded[p]) block += iframe.get_column(p);
  return block;
}

// Each flag column takes the name of its input and differs from it in type only.
VexoFrame export_is_null(vexo::VexoWriter& vexo, const VexoFrame& iframe) {
  VexoFrame out;
  for (const VexoColumn& c : iframe) {
    const VexoColumn flag(c.name(), "bool");
    vexo += vexo::make<vexo::VqT_IsNa>(VexoFrame{c}, VexoFrame{flag}, {});
    out += flag;
  }
  return out;
}

// Only imputation down the columns can be written, as each column gets a fixed statistic from the
// fit. The statistics are matched to the columns by position.
VexoFrame export_imputer(const learnkit::Imputer& m, vexo::VexoWriter& vexo, const VexoFrame& iframe) {
  VZ_ASSERT(m.params().axis == 0, std::string(kImputerAcrossRows));
  VZ_ASSERT(m.params().copy, std::string(kImputerCopy));
  VZ_ASSERT(m.fitted() && m.statistics().size() == iframe.size(), "");
  return vexo_mean_impute(vexo, iframe, m.statistics());
}

// The norm name is checked before the cast, so an unknown one fails with nothing written. The
// output is float64 whatever the input type.
VexoFrame export_normalizer(const learnkit::Normalizer& m, vexo::VexoWriter& vexo, const VexoFrame& iframe) {
  VZ_ASSERT(m.params().copy, std::string(kNormalizerCopy));
  const std::string& norm = m.params().norm;
  VZ_ASSERT(norm == "l1" || norm == "l2" || norm == "max", "");
  const VexoFrame xnew = vexo_cast(vexo, iframe, VexoType::FLOAT64);
  const VexoFrame out = xnew.duplicate();
  vexo += vexo::make<vexo::VqT_Normalize>(xnew, out, {{Value("norm"), Value(norm)}});
  return out;
}

VexoFrame export_standard_scaler(const learnkit::StandardScaler& m, vexo::VexoWriter& vexo, const VexoFrame& iframe) {
  const learnkit::StandardScalerParams& p = m.params();
  VZ_ASSERT(p.copy, std::string(kScalerCopy));
  // A disabled part is replaced by its neutral value, 0 for the mean and 1 for the scale, so one
  // scaling step covers all four settings. The neutral vectors take their length from the fitted
  // ones, which therefore have to match the frame even when that part is off.
  const std::vector<double> means = p.with_mean ? m.mean() : std::vector<double>(m.mean().size(), 0.0);
  const std::vector<double> scales = p.with_std ? m.scale() : std::vector<double>(m.scale().size(), 1.0);
  VZ_ASSERT(means.size() == scales.size() && scales.size() == iframe.size(),
            core::pyformat(kScalerInconsistency, static_cast<std::int64_t>(means.size()),
                           static_cast<std::int64_t>(scales.size()), static_cast<std::int64_t>(iframe.size())));
  return vexo_standard_scale(vexo, iframe, means, scales);
}

// The flag vexo_predict on the model chooses the output: true gives one int32 column with the
// label, false gives one float64 distance per cluster. A model on which it was left unset is
// refused with AttributeError.
VexoFrame export_kmeans(const learnkit::CPUKMeans& m, vexo::VexoWriter& vexo, const VexoFrame& iframe) {
  VZ_ASSERT(m.fitted(), "");
  const learnkit::RowMatrix& centres = m.cluster_centers();
  VZ_ASSERT(centres.rows() == m.n_clusters() && centres.cols() == static_cast<Eigen::Index>(iframe.size()), "");
  if (!m.vexo_predict) throw AttributeError(std::string(kNoVexoPredict));
  VexoFrame out;
  if (*m.vexo_predict) {
    out += VexoColumn("0", "int32");
  } else {
    for (int k = 0; k < m.n_clusters(); ++k) out += VexoColumn(std::to_string(k), "float64");
  }
  vexo += vexo::make<vexo::VqT_KMeans>(iframe, out,
                                       {{Value("k"), Value(std::int64_t{m.n_clusters()})},
                                        {Value("centroids"), matrix_value(centres)},
                                        {Value("output"), Value(*m.vexo_predict ? "labels" : "distances")}});
  return out;
}

// Feeds the output frame of each step to the next. A pipeline without steps returns its input
// frame and writes nothing.
VexoFrame export_pipeline(const learnkit::Pipeline& p, vexo::VexoWriter& vexo, const VexoFrame& iframe) {
  VexoFrame cur = iframe;
  for (const auto& [name, step] : p.steps()) cur = export_estimator(*step, vexo, cur);
  return cur;
}

// The first cast that succeeds decides, so a class derived from another one in this list has to be
// tested before its base. A new estimator needs a line here before it can be a pipeline step.
VexoFrame export_estimator(const learnkit::Estimator& e, vexo::VexoWriter& vexo, const VexoFrame& iframe) {
  if (const auto* v = dynamic_cast<const learnkit::TfidfVectorizer*>(&e)) return export_tfidf_vectorizer(*v, vexo, iframe);
  if (const auto* v = dynamic_cast<const learnkit::CountVectorizer*>(&e)) return export_count_vectorizer(*v, vexo, iframe);
  if (const auto* m = dynamic_cast<const learnkit::NbSvmClassifier*>(&e)) return export_nbsvm(*m, vexo, iframe);
  if (const auto* m = dynamic_cast<const learnkit::LogisticRegression*>(&e)) return export_logistic(*m, vexo, iframe);
  if (const auto* m = dynamic_cast<const learnkit::Ridge*>(&e)) return export_ridge(*m, vexo, iframe);
  if (const auto* o = dynamic_cast<const learnkit::OneHotEncoder*>(&e)) return export_one_hot(*o, vexo, iframe);
  if (const auto* m = dynamic_cast<const learnkit::Imputer*>(&e)) return export_imputer(*m, vexo, iframe);
  if (const auto* m = dynamic_cast<const learnkit::Normalizer*>(&e)) return export_normalizer(*m, vexo, iframe);
  if (const auto* m = dynamic_cast<const learnkit::StandardScaler*>(&e)) return export_standard_scaler(*m, vexo, iframe);
  if (const auto* m = dynamic_cast<const learnkit::CPUKMeans*>(&e)) return export_kmeans(*m, vexo, iframe);
  if (const auto* p = dynamic_cast<const learnkit::Pipeline*>(&e)) return export_pipeline(*p, vexo, iframe);
  throw NotImplementedError("");
}

// Projects the inputs onto the components: one output column per component row, each the dot
// product of that row with the input row. The components need one column per input. An empty
// matrix is taken as an unfitted model and is refused before any step is written.
VexoFrame export_truncated_svd(const Eigen::MatrixXd& components, vexo::VexoWriter& vexo, const VexoFrame& iframe) {
  if (components.size() == 0)
    throw AttributeError(fmt::format(fmt::runtime(kNoAttribute), "CPUTruncatedSVD", "components_"));
  // One float type for all inputs; float32 and float64 alone pass as they are.
  VexoFrame x = vexo::AsType(VexoType::FLOAT64, {VexoType::FLOAT32, VexoType::FLOAT64}).write_to_vexo(vexo, iframe);
  // The components are float64: narrower inputs are widened to them.
  VexoType type = VexoType::FLOAT64;
  if (!x.empty()) {
    // After the cast above all columns share one type, so the first column speaks for the frame.
    // An empty frame has no first column, and the outputs then keep float64.
    if (x.types(0) < type) x = vexo::AsType(type).write_to_vexo(vexo, x);
    type = x.types(0);
  }
  VexoFrame out;
  for (Eigen::Index j = 0; j < components.rows(); ++j) out += VexoColumn(std::to_string(j), type);
  // Copies the components into the row-major type that matrix_value takes; the entry at each row
  // and column stays the same.
  learnkit::RowMatrix matrix = components;
  vexo += vexo::make<vexo::VqT_MatrixProduct>(x, out, {{Value("matrix"), matrix_value(matrix)}});
  return out.shallowcopy();
}

VexoFrame export_truncated_svd(const learnkit::TruncatedSVD& m, vexo::VexoWriter& vexo, const VexoFrame& iframe) {
  return export_truncated_svd(m.components(), vexo, iframe);
}

}  // namespace vennelcore::transformers
