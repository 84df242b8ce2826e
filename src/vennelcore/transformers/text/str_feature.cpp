/*
 * Each input column is turned into four numeric columns that describe its text row by row. The
 * constructor stores the input names, fit derives the output names from them, and transform
 * computes the statistics and picks the fitted names that are not dropped. Names and values are
 * built separately and matched by position, so the order of kStrOps, of the list in transform and
 * of the StrStatistics fields has to stay the same.
 */
#include "vennelcore/transformers/text/str_feature.h"

#include <chrono>
#include <cmath>
#include <limits>
#include <unordered_set>
#include <utility>

#include "framekit/pandas/pandas_compat.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/system/process_memory.h"
#include "vennelcore/transformers/base/catalogue.h"
#include "vennelcore/transformers/base/precision.h"
#include "vennelcore/transformers/base/utilities.h"
#include "vennelcore/transformers/messages.h"
#include "vennelcore/transformers/text/unicode_text.h"
#include "vennelcore/utils/list_utils.h"
#include "vennelcore/utils/separators.h"

namespace vennelcore::transformers {
namespace {

// The key starts the output column's name and desc starts its verbose description.
struct StrOp {
  std::string_view key;
  std::string_view desc;
};
constexpr StrOp kStrOps[] = {
    {.key = "StrLen", .desc = kStrLenDesc},
    {.key = "UpperRatio", .desc = kUpperRatioDesc},
    {.key = "SpecialCnt", .desc = kSpecialCntDesc},
    {.key = "SpaceCnt", .desc = kSpaceCntDesc},
};

// The ranges are ":" to "@" and "[" to "`". Other punctuation, such as "!" (33) or "{" (123), is
// not counted.
bool is_special_byte(unsigned b) { return (b >= 58 && b <= 64) || (b >= 91 && b <= 96); }

}  // namespace

StrFeatureTransformer::StrFeatureTransformer(const core::Value& txt_cols,
                                             std::vector<std::string> output_features_to_drop) {
  // A single name is wrapped in a list first, so both forms of the argument take the same path.
  const core::Value cols = utils::unroll_list(txt_cols.is_list() ? txt_cols : core::Value::list({txt_cols}));
  input_feature_names_ = list_of_strings(cols, "txt_cols");
  // Set but empty until fit runs, so a transform before fit selects no output column.
  f_desc_ = std::vector<std::string>{};
  output_feature_names_ = std::vector<std::string>{};
  output_features_to_drop_ = std::move(output_features_to_drop);
}

std::shared_ptr<Transformer> StrFeatureTransformer::make(const core::ValueMap& bound) {
  return std::make_shared<StrFeatureTransformer>(
      bound.at(core::Value("txt_cols")),
      list_of_strings(bound.at(core::Value("output_features_to_drop")), "output_features_to_drop"));
}

const TransformerClassInfo& StrFeatureTransformer::class_info() const { return transformer_class(kClassName); }

std::vector<std::string> StrFeatureTransformer::get_names(const std::string& col) {
  std::vector<std::string> out;
  for (const StrOp& op : kStrOps) out.push_back(std::string(op.key) + utils::orig_feat_prefix + col);
  return out;
}

std::vector<std::string> StrFeatureTransformer::get_verbose_names(const std::string& col) {
  std::vector<std::string> out;
  for (const StrOp& op : kStrOps) out.push_back(std::string(op.desc) + " of " + col);
  return out;
}

// A repeated fit starts again from empty lists, so the names always run
// parallel to the four columns transform makes per input column.
StrFeatureTransformer& StrFeatureTransformer::fit(const framekit::Frame& /*X*/, const Target& /*y*/,
                                                  const FitParams& /*fit_params*/) {
  // Built in locals and moved in at the end, so an exception while building leaves the earlier
  // names in place.
  std::vector<std::string> names, desc;
  for (const std::string& col : *input_feature_names_) {
    for (std::string& n : get_names(col)) names.push_back(std::move(n));
    for (std::string& d : get_verbose_names(col)) desc.push_back(std::move(d));
  }
  output_feature_names_ = std::move(names);
  f_desc_ = std::move(desc);
  return *this;
}

// For the text "Ab C:" the length is 5, the upper ratio 2 / 3, the special count 1 and the space
// count 1.
StrStatistics string_statistics(const framekit::Column& col) {
  const std::size_t n = col.nrows();
  constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
  // Lengths start as NaN and are filled only for text cells that are present; the three other
  // statistics are set for every row.
  StrStatistics s{std::vector<double>(n, kNan), std::vector<double>(n), std::vector<double>(n),
                  std::vector<double>(n)};
  const bool text = col.ltype() == framekit::LType::str;
  // Numbers and missing cells are also read in their string form, so they still take part in the
  // three byte counts.
  const framekit::Column forms = framekit::pandas::astype_str(col);
  for (std::size_t i = 0; i < n; ++i) {
    const std::string_view form = forms.str(i);
    if (text && !col.is_na(i)) s.str_len[i] = static_cast<double>(code_point_count(form));
    double upper = 0, lower = 0, special = 0, space = 0;
    for (char32_t c : code_points(form)) {
      auto cp = static_cast<std::uint32_t>(c);
      // Takes the lowest byte first. An ASCII character adds three zero bytes, which match no
      // range, while U+2020 holds the byte 32 twice and counts as two spaces.
      for (int k = 0; k < 4; ++k, cp >>= 8) {
        const unsigned b = cp & 0xFFu;
        upper += b >= 65 && b <= 90;
        lower += b >= 97 && b <= 122;
        special += is_special_byte(b);
        space += b == 32;
      }
    }
    // Without any letter the ratio has no value: the row gets NaN, not 0, which would mean that
    // all letters are small.
    s.upper_ratio[i] = upper + lower == 0 ? kNan : upper / (upper + lower);
    s.special_cnt[i] = special;
    s.space_cnt[i] = space;
  }
  return s;
}

framekit::Frame StrFeatureTransformer::transform(const framekit::Frame& X, const Target& /*y*/,
                                                 const FitParams& /*fit_params*/) {
  const auto t0 = std::chrono::steady_clock::now();
  system::printusage(core::Value(kStartStrFeatureTransform));
  std::vector<framekit::Column> columns;
  std::vector<std::string> names;
  for (const std::string& col : *input_feature_names_) {
    StrStatistics s = string_statistics(X.column(col));
    const std::vector<std::string> col_names = get_names(col);
    // This order must match get_names, because columns[j] is later found through names[j].
    for (std::vector<double>* v : {&s.str_len, &s.upper_ratio, &s.special_cnt, &s.space_cnt}) {
      columns.push_back(framekit::Column::from_vector(*v));
    }
    names.insert(names.end(), col_names.begin(), col_names.end());
  }
  // The time reported covers computing the statistics, not the selection and casting below.
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  system::printusage(core::Value(pyformat(kEndStrFeatureTransform, secs)));
  // Keep the fitted outputs in their order, less the pruned ones; a name
  // listed twice takes the first column of that name, as a frame lookup does.
  const std::vector<std::string> dropped = dropped_names();
  const std::unordered_set<std::string> drop(dropped.begin(), dropped.end());
  const framekit::SType dtype = dtype_global();
  std::vector<framekit::Column> out;
  std::vector<std::string> out_names;
  for (const std::string& name : output_feature_names_.value_or(std::vector<std::string>{})) {
    if (drop.contains(name)) continue;
    for (std::size_t j = 0; j < names.size(); ++j) {
      if (names[j] != name) continue;
      // Only columns that are kept are cast to the engine's precision.
      out.push_back(columns[j].cast(dtype));
      out_names.push_back(name);
      // Stops at the first match: with the input "a" listed twice, both outputs of one name come
      // from the first "a".
      break;
    }
  }
  // Also reached when every output is dropped. Selecting nothing from X keeps its row count, which
  // a frame built from no columns could not know.
  if (out.empty()) return X.select(std::vector<std::string>{});
  return framekit::Frame(std::move(out), std::move(out_names));
}

vexo::VexoFrame StrFeatureTransformer::write_to_vexo(vexo::VexoWriter& /*vexo*/,
                                                     const vexo::VexoFrame& iframe) const {
  vexo::VexoFrame out;
  for (const std::string& name : iframe.names()) out.cbind(iframe.select(name).duplicate());
  return out;
}

}  // namespace vennelcore::transformers
