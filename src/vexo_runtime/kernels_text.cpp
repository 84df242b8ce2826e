// The count vectoriser: the terms of each text through the engine's text
// analyzer (framekit/text_analyzer.h), so that a text scores with the terms
// its fitted vectoriser counted. A missing text has no terms.
#include <optional>
#include <unordered_map>

#include "framekit/errors.h"
#include "framekit/text_analyzer.h"
#include "vexo_runtime/kernel.h"

namespace vexo_runtime {
namespace {

namespace text = framekit::text;

text::StripAccents strip_of(vexopb::Strip s) {
  if (s == vexopb::ASCII) return text::StripAccents::Ascii;
  if (s == vexopb::UNICODE) return text::StripAccents::Unicode;
  return text::StripAccents::None;
}

}  // namespace

void run_count_vectorizer(StepContext& c) {
  c.inputs(1);
  c.input_type(0, VType::STR);
  for (std::size_t j = 0; j < c.out_types.size(); ++j) c.output_numeric(j);
  const auto& op = c.tr().count_vectorizer_op();
  text::AnalyzerOptions o;
  o.ngram_min = op.ngram_min();
  o.ngram_max = op.ngram_max();
  if (o.ngram_min < 1 || o.ngram_max < o.ngram_min) c.bad("the n-gram range {}..{} is empty", o.ngram_min, o.ngram_max);
  const auto analyzer = op.analyzer();
  if (analyzer != vexopb::WORD && analyzer != vexopb::CHAR && analyzer != vexopb::CHAR_WB) c.bad("the analyzer is not set");
  o.analyzer = analyzer == vexopb::WORD ? text::Analyzer::Word
               : analyzer == vexopb::CHAR ? text::Analyzer::Char
                                          : text::Analyzer::CharWb;
  o.lowercase = op.lowercase();
  o.strip_accents = strip_of(op.strip());
  if (analyzer == vexopb::WORD) {
    // The stored pattern carries the writer's "(?U)" prefix, which the
    // analyzer's pattern translation drops.
    o.token_pattern = op.token_pattern();
    o.stop_words.assign(op.stop_words().begin(), op.stop_words().end());
  }
  std::optional<text::TextAnalyzer> v;
  try {
    v.emplace(std::move(o));
  } catch (const framekit::ValueError& e) {
    fail(messages::kBadTokenPattern, c.index, op.token_pattern(), e.what());
  }
  vexopb::Vocabulary voc;
  const std::string& entry = op.vocabulary_file_name();
  if (!voc.ParseFromString(c.archive->read(entry, EntryKind::table))) fail(messages::kBadRecord, c.archive->label(), entry, "Vocabulary");
  std::unordered_map<std::string, std::size_t> index;
  for (const auto& [term, i] : voc.voc()) {
    if (i < 0 || static_cast<std::size_t>(i) >= c.out_types.size())
      fail(messages::kVocabularyIndex, c.index, term, i, c.out_types.size());
    index.emplace(term, static_cast<std::size_t>(i));
  }
  c.make_outputs();
  const Column& in = *c.in[0];
  std::vector<std::int64_t> counts(c.out.size());
  auto emit = [&](std::string&& t) {
    const auto it = index.find(t);
    if (it != index.end()) ++counts[it->second];
  };
  for (std::size_t r = 0; r < c.nrows; ++r) {
    std::fill(counts.begin(), counts.end(), 0);
    if (!in.s_na[r]) {
      try {
        v->analyze(in.s[r], emit);
      } catch (const framekit::ValueError& e) {
        fail(messages::kTokenPatternFailed, c.index, op.token_pattern(), r + 1, e.what());
      }
    }
    for (std::size_t j = 0; j < counts.size(); ++j)
      c.out[j].set_double(r, static_cast<double>(op.binary() ? (counts[j] > 0 ? 1 : 0) : counts[j]));
  }
}

}  // namespace vexo_runtime
