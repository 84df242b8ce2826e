// The count vectoriser: the terms of each text through the engine's text
// analyzer (framekit/text_analyzer.h), so that a text scores with the terms
// its fitted vectoriser counted. A missing text has no terms.
#include <algorithm>
#include <exception>
#include <optional>
#include <unordered_map>

#include "framekit/errors.h"
#include "framekit/text_analyzer.h"
#include "framekit/thread_pool.h"
#include "vexo_runtime/kernel.h"
#include "vexo_runtime/run_state.h"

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
  // The analyzer and the vocabulary's index, built at the first batch.
  struct Counter {
    std::optional<text::TextAnalyzer> analyzer;
    std::unordered_map<std::string, std::size_t> index;
  };
  const Counter& counter = cached<Counter>(*c.run, c.step, [&] {
    Counter k;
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
    try {
      k.analyzer.emplace(std::move(o));
    } catch (const framekit::ValueError& e) {
      fail(messages::kBadTokenPattern, c.index, op.token_pattern(), e.what());
    }
    vexopb::Vocabulary voc;
    const std::string& entry = op.vocabulary_file_name();
    if (!voc.ParseFromString(c.archive->read(entry, EntryKind::table)))
      fail(messages::kBadRecord, c.archive->label(), entry, "Vocabulary");
    for (const auto& [term, i] : voc.voc()) {
      if (i < 0 || static_cast<std::size_t>(i) >= c.out_types.size())
        fail(messages::kVocabularyIndex, c.index, term, i, c.out_types.size());
      k.index.emplace(term, static_cast<std::size_t>(i));
    }
    return k;
  });
  const text::TextAnalyzer* v = &*counter.analyzer;
  const auto& index = counter.index;
  // The counts are sparse columns: a text holds few of the vocabulary's
  // terms, and the steps after the counts keep zeros at zero. Row ranges
  // are counted side by side, each into its own (term, row, count) list;
  // the lists are then added in row order, so each column's rows ascend.
  c.out.clear();
  c.out.reserve(c.out_types.size());
  for (const VType t : c.out_types) c.out.push_back(Column::make_sparse(t, c.nrows));
  const Column& in = *c.in[0];
  struct Part {
    std::vector<std::uint32_t> term, row;
    std::vector<std::int64_t> count;
  };
  const std::size_t nparts = std::max<std::size_t>(
      1, std::min<std::size_t>(static_cast<std::size_t>(framekit::get_nthreads()) * 4, c.nrows / 256));
  std::vector<Part> parts(nparts);
  const auto errors = framekit::parallel_tasks_keeping_errors(nparts, [&](std::size_t k) {
    Part& part = parts[k];
    std::vector<std::int64_t> counts(c.out_types.size());
    std::vector<std::size_t> seen;  // the terms of the row, in first-seen order
    auto emit = [&](std::string&& t) {
      const auto it = index.find(t);
      if (it == index.end()) return;
      if (counts[it->second]++ == 0) seen.push_back(it->second);
    };
    for (std::size_t r = c.nrows * k / nparts, end = c.nrows * (k + 1) / nparts; r < end; ++r) {
      if (!in.s_na[r]) {
        try {
          v->analyze(in.s[r], emit);
        } catch (const framekit::ValueError& e) {
          fail(messages::kTokenPatternFailed, c.index, op.token_pattern(), c.first_row + r + 1, e.what());
        }
      }
      for (const std::size_t j : seen) {
        part.term.push_back(static_cast<std::uint32_t>(j));
        part.row.push_back(static_cast<std::uint32_t>(r));
        part.count.push_back(op.binary() ? 1 : counts[j]);
        counts[j] = 0;
      }
      seen.clear();
    }
  });
  // The first failure in row order, as a serial count meets it.
  for (const auto& e : errors)
    if (e) std::rethrow_exception(e);
  for (const Part& part : parts)
    for (std::size_t e = 0; e < part.term.size(); ++e)
      c.out[part.term[e]].push_sparse(part.row[e], static_cast<double>(part.count[e]));
}

}  // namespace vexo_runtime
