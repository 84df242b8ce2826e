// The count-vectoriser op: token counts of one text column over a fixed
// vocabulary. The vocabulary travels as an entry of its own: TOML for the
// text form, a Vocabulary record for the protobuf form.
#include <atomic>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/tomlrepr.h"
#include "vennelcore/vexo/archive/archive.h"
#include "vennelcore/vexo/base/checks.h"
#include "vennelcore/vexo/base/writer.h"
#include "vennelcore/vexo/messages.h"
#include "vennelcore/vexo/ops/op_util.h"
#include "vennelcore/vexo/ops/table_model_ops.h"
#include "vennelcore/vexo/pipeline.pb.h"

namespace vennelcore::vexo {

namespace {

// Put in front of the token pattern once, in after_construction, so the stored parameter already
// contains it.
constexpr std::string_view kPatternPrefix = "(?U)";

// A Value keeps booleans and integers apart, so a boolean index is turned into 1 or 0 here before
// as_int is used for the rest.
std::int64_t index_of(const Value& v) {
  return v.is_bool() ? (v.as_bool() ? 1 : 0) : v.as_int();
}

// `name` with its final extension (from the last "." of its last part,
// leading dots not counted) replaced by `ext`.
std::string with_extension(std::string_view name, std::string_view ext) {
  const std::size_t slash = name.rfind('/');
  const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
  std::size_t first = start;
  while (first < name.size() && name[first] == '.') ++first;
  // The dot counts only when it lies beyond the leading dots of the last part. "a.b/voc_3.toml"
  // with ".pb" gives "a.b/voc_3.pb"; in "a.b/voc" the last dot belongs to the folder, so the
  // extension is appended: "a.b/voc.pb".
  const std::size_t dot = name.rfind('.');
  const std::string_view stem = dot != std::string_view::npos && dot > first ? name.substr(0, dot) : name;
  return std::string(stem) + std::string(ext);
}

const std::string& vocabulary_file(const ValueMap& params) {
  return param(params, "vocabulary_file").as_string();
}

// Ops constructed in this process, across every pipeline.
std::atomic<std::int64_t>& constructed_count() {
  // A local static is initialised once even when threads race, and the atomic counter lets ops
  // built at the same time draw different numbers.
  static std::atomic<std::int64_t> count{0};
  return count;
}

// Number 3 gives the op's NAME followed by "_vocabulary_3.toml". The number keeps the files of
// several ops in one archive apart.
std::string vocabulary_file_name(std::int64_t number) {
  std::string name(VqT_CountVectorizer::NAME);
  name += "_vocabulary_";
  name += std::to_string(number);
  name += ".toml";
  return name;
}

// None and any other value mean that accents are left alone; validate_parameters has already
// refused unknown words.
vexopb::Strip strip_of(const Value& strip_accents) {
  if (strip_accents == Value("ascii")) return vexopb::ASCII;
  if (strip_accents == Value("unicode")) return vexopb::UNICODE;
  return vexopb::NONE;
}

vexopb::Analyzer analyzer_of(const Value& analyzer) {
  if (analyzer == Value("word")) return vexopb::WORD;
  if (analyzer == Value("char")) return vexopb::CHAR;
  if (analyzer == Value("char_wb")) return vexopb::CHAR_WB;
  return vexopb::ANALYZER_UNSPECIFIED;
}

}  // namespace

void VqT_CountVectorizer::validate_parameters(const VexoFrame& iframe, const VexoFrame& oframe,
                                              ValueMap& params) const {
  check(iframe.size() == 1);
  check(iframe.get_column(0).typestr() == "str");
  // The outputs are counts, so each output column must have an integer Python type.
  for (const auto& c : oframe) check(c.pytype() == PyType::Int);
  check(take(params, "binary").is_bool());
  // This name is reserved: after_construction fills it in, so a caller may not pass it.
  check(!params.contains(Value("vocabulary_file")));
  const Value vocabulary = take(params, "vocabulary");
  check(vocabulary.is_dict());
  for (const auto& [term, index] : vocabulary.as_dict()) {
    // The test stands outside check so that the message arguments are built only for a bad key.
    if (!term.is_string()) check(false, kCountVecKey, {term, oputil::type_of(term)});
    check(is_int(index));
  }
  // One output column per term: a vocabulary of three terms needs exactly three output columns.
  check(oframe.size() == vocabulary.size());
  const Value analyzer = take(params, "analyzer");
  check(analyzer.is_string() &&
        (analyzer == Value("char") || analyzer == Value("char_wb") || analyzer == Value("word")));
  const Value strip = take_or_none(params, "strip_accents");
  check(strip.is_null() || (strip.is_string() && (strip == Value("ascii") || strip == Value("unicode"))));
  check(take(params, "lowercase").is_bool());
  const Value ngram_min = take(params, "ngram_min");
  check(is_int(ngram_min) && int64_field(ngram_min) > 0);
  const Value ngram_max = take(params, "ngram_max");
  // The range includes both ends and may hold a single length: 1 and 1 pass, 1 and 2 pass, 2 and 1
  // fail.
  check(is_int(ngram_max) && int64_field(ngram_max) >= int64_field(ngram_min));
  // Stop words and a token pattern are required for "word" only. toprotobuf reads them under the
  // same condition, so the two tests have to change together.
  if (analyzer == Value("word")) {
    const Value stop_words = take(params, "stop_words");
    check(stop_words.is_list());
    for (const auto& w : stop_words.as_list()) check(w.is_string());
    check(take(params, "token_pattern").is_string());
  }
  VexoTransformer::validate_parameters(iframe, oframe, params);
}

std::int64_t VqT_CountVectorizer::ID() {
  // The count is raised after a number is drawn, so this is the number the next op will get: 0
  // before the first op, 1 once that op holds file number 0.
  return constructed_count().load();
}

// Moves the vocabulary out of the parameters into the member and leaves a file name in its place.
// Both writers depend on this step, as they read vocabulary_ and vocabulary_file.
void VqT_CountVectorizer::after_construction() {
  ValueMap& params = mutable_params();
  // Copied before the erase below, which would otherwise lose the only place the terms are held.
  vocabulary_ = params.at(Value("vocabulary")).as_dict();
  params.erase(Value("vocabulary"));
  // The pattern may be absent, as only "word" demands one. The change is made in place, so a
  // second run of this method would add the prefix twice.
  if (Value* pattern = params.find(Value("token_pattern")))
    *pattern = Value(std::string(kPatternPrefix) + pattern->as_string());
  // fetch_add returns the count before the increment, so numbering starts at 0 and no number is
  // handed out twice in the process.
  params.set(Value("vocabulary_file"), Value(vocabulary_file_name(constructed_count().fetch_add(1))));
}

void VqT_CountVectorizer::write_aux_files(PipelineArchive& ziph, std::string_view base_dir, bool) const {
  oputil::check_base_dir(base_dir);
  // The head is given the number of terms; after it comes one indented line per term, with its
  // index after the equals sign.
  std::string text = pyformat(kVocabularyHead, static_cast<std::int64_t>(vocabulary_.size()));
  for (const auto& [term, index] : vocabulary_)
    text += "    " + core::tomlrepr(term) + " = " + std::to_string(index_of(index)) + "\n";
  ziph.add_entry(oputil::entry_path(base_dir, vocabulary_file(params())), text);
}

void VqT_CountVectorizer::toprotobuf(vexopb::Transform& pb_tran, PipelineArchive& ziph,
                                     std::string_view base_dir) const {
  oputil::check_base_dir(base_dir);
  vexopb::Vocabulary voc;
  for (const auto& [term, index] : vocabulary_) (*voc.mutable_voc())[term.as_string()] = index_of(index);
  // The same name as the TOML entry but with ".pb", so both forms of one op can lie in the same
  // archive without clashing.
  const std::string name = oputil::entry_path(base_dir, with_extension(vocabulary_file(params()), ".pb"));
  // The vocabulary is stored as an entry beside the record, which refers to it by this same name
  // further down.
  ziph.add_entry(name, voc.SerializeAsString());

  pb_tran.add_inputs(iframe().names().at(0));
  for (const auto& out : oframe().names()) pb_tran.add_outputs(out);
  const ValueMap& p = params();
  auto& op = *pb_tran.mutable_count_vectorizer_op();
  op.set_binary(param(p, "binary").truthy());
  op.set_lowercase(param(p, "lowercase").truthy());
  // Validation looked at the n-gram bounds as 64-bit numbers; the record holds 32 bits, so a
  // larger bound is refused here.
  op.set_ngram_min(int32_field(param(p, "ngram_min")));
  op.set_ngram_max(int32_field(param(p, "ngram_max")));
  op.set_vocabulary_file_name(name);
  // Every analyzer and accent rule reaches the record, so that the runtime
  // tokenises as the fitted vectoriser did.
  op.set_analyzer(analyzer_of(param(p, "analyzer")));
  // For "char" and "char_wb" these parameters were never required, so reading them as a list and a
  // text would have nothing to rest on.
  if (op.analyzer() == vexopb::WORD) {
    for (const auto& w : param(p, "stop_words").as_list()) op.add_stop_words(w.as_string());
    op.set_token_pattern(param(p, "token_pattern").as_string());
  }
  // With strip_accents None the record gets NONE explicitly.
  op.set_strip(strip_of(param(p, "strip_accents")));
}

}  // namespace vennelcore::vexo
