/*
 * Writes Python example code by gathering lines in a vector and joining them once at the end. The
 * single-row examples share row_blocks and differ in the opening and closing lines they pass and
 * in whether column names follow as comments. The batch examples assemble their own lines, because
 * they build one pandas frame instead of one call per row. Their texts depend on each other: the
 * contributions check and the batch transform both use the Python variable df, so they must come
 * after the batch scoring text that defines it.
 */
#include "vennelcore/scoring/inproc_examples.h"

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/scoring/messages.h"
#include "vennelcore/scoring/schema_text.h"

namespace vennelcore::scoring {

namespace {

// The separator goes in before every element but the first, so {"a", "b"} with ", " gives "a, b",
// one element stands alone and an empty vector gives an empty text.
std::string join(const std::vector<std::string>& lines, std::string_view sep = "\n") {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += sep;
    out += lines[i];
  }
  return out;
}

// A column with fewer samples than the rows asked for ends in an IndexError here instead of a read
// past the vector's end.
const std::string& sample_at(const ScoringSample& s, int i) {
  if (i < 0 || static_cast<std::size_t>(i) >= s.samples.size()) throw IndexError(std::string(kSampleIndex));
  return s.samples[static_cast<std::size_t>(i)];
}

struct RowBlock {
  std::string_view open;
  bool comment = true;
  std::string_view close;
};

// Row i of the text takes sample i of each column, in sampling order. Two rows over three columns
// give 2 * (3 + 2) = 10 lines: an opening line, three values and a closing line per row. A count
// of zero or less gives an empty text.
std::string row_blocks(int count, const Sampling& sampling, const RowBlock& b) {
  std::vector<std::string> lines;
  for (int i = 0; i < count; ++i) {
    lines.emplace_back(b.open);
    for (const auto& s : sampling) {
      // The last value gets a comma too, which Python accepts in a list, so no column needs
      // special treatment.
      std::string line = "    " + sample_at(s, i) + ",";
      // The name has to be the last thing on the line, after the comma, since a Python comment
      // runs to the line's end.
      if (b.comment) line += "  # " + comment_text(s.column.name);
      lines.push_back(std::move(line));
    }
    lines.emplace_back(b.close);
  }
  return join(lines);
}

}  // namespace

// Each text is quoted by py_repr_string before the join, so a comma or quote inside one cannot
// split the list. No texts give "[]".
std::string py_text_list(const std::vector<std::string>& texts) {
  std::vector<std::string> items;
  for (const auto& t : texts) items.push_back(core::py_repr_string(t));
  return "[" + join(items, ", ") + "]";
}

std::string make_inproc_score_example(int count, const Sampling& sampling, bool lumex) {
  return row_blocks(
      count, sampling,
      {.open = lumex ? "print(lumex_scorer.score_reason_codes([" : "print(scorer.score([", .close = "]))"});
}

std::string make_quantile_bin_example(int count, const Sampling& sampling) {
  return row_blocks(count, sampling, {.open = "print(lumex_scorer.quantile_bin_row([", .close = "]))"});
}

// The doubled brackets make each block a matrix of one row. Every block assigns lumex_df anew, so
// with a count above 1 the Python variable ends up holding the last row alone. Column names come
// from the scorer at run time, so the value lines carry none.
std::string make_lumex_df_example(int count, const Sampling& sampling) {
  return row_blocks(count, sampling,
                    {.open = "lumex_df = pandas.DataFrame(pandas.np.array([[",
                     .comment = false,
                     .close = "]]), columns=lumex_scorer.get_column_names())"});
}

std::string make_inproc_score_pred_contribs_example(int count, const Sampling& sampling) {
  return row_blocks(count, sampling, {.open = "print(scorer.score([", .close = "], pred_contribs=True))"});
}

std::string make_inproc_transform_example(int count, const Sampling& sampling) {
  return row_blocks(count, sampling, {.open = "print(scorer.transform([", .close = "]))"});
}

std::string make_inproc_score_batch_example(const Sampling& sampling,
                                            const std::vector<std::string>& missing_values, bool lumex) {
  // The chosen call is used twice below, on the frame built in memory and on the one read back
  // from CSV, so both lines name the same method.
  const std::string call = lumex ? "lumex_scorer.score_reason_codes_batch" : "scorer.score_batch";
  std::vector<std::string> lines{"columns = ["};
  // One Series per column with all its samples, where row_blocks takes one sample from every
  // column. The explicit dtype keeps pandas from inferring another type from the few values shown.
  for (const auto& s : sampling)
    lines.push_back("    pd.Series([" + join(s.samples, ", ") +
                    "], name=" + core::py_repr_string(s.column.name) +
                    ", dtype=" + core::py_repr_string(s.column.dtype) + "),");
  lines.emplace_back("]");
  lines.emplace_back("df = pd.concat(columns, axis=1)");
  lines.push_back("print(" + call + "(df))");
  lines.emplace_back("");
  lines.emplace_back("##  Recommended workflow with framekit (fast and consistent with training):");
  lines.emplace_back("import framekit as dt");
  lines.emplace_back(
      "framekit.Frame(df).to_csv(\"test.csv\")          # turn above dummy frame into a CSV (for convenience)");
  // The scorer's own missing-value texts go into the read call, so a cell that holds one of them
  // becomes missing in the parsed frame.
  lines.push_back("test_dt = dt.fread(\"test.csv\", na_strings=" + py_text_list(missing_values) +
                  ")           # parse test set CSV file into framekit (with consistent NA handling)");
  lines.push_back("preds_df = " + call + "(test_dt)   # make predictions (pandas frame)");
  lines.emplace_back(
      "framekit.Frame(preds_df).to_csv(\"preds.csv\")   # save pandas frame to CSV using framekit");
  return join(lines);
}

std::string make_inproc_score_batch_pred_contribs_example(int num_classes) {
  std::vector<std::string> lines{
      "pred_contribs = scorer.score_batch(df, pred_contribs=True)  # per-feature prediction contributions",
      "print(pred_contribs)", "#  Sanity check:",
      "pred_margins = scorer.score_batch(df, output_margin=True).values  # predictions in margin (link) space"};
  // With up to two classes the margins are flattened to one number per row and compared with the
  // sum over all contribution columns.
  if (num_classes <= 2) {
    lines.emplace_back(
        "assert np.isclose(np.sum(pred_contribs.values, axis=1), pred_margins.reshape(-1), rtol=1e-3, "
        "atol=1e-3).all()  # sum of contributions == predictions");
  } else {
    const std::string k = std::to_string(num_classes);
    // With more classes the contribution columns are split evenly among them. For 3 classes and 12
    // columns pdim is 4, the reshape gives (rows, 3, 4), and summing axis 2 leaves 3 numbers per
    // row to compare with the 3 margins.
    lines.push_back("pdim = pred_contribs.shape[1] // " + k);
    lines.push_back(
        "assert np.isclose(pred_contribs.values.reshape(-1, " + k +
        ", pdim).sum(axis=2), pred_margins, rtol=1e-3, atol=1e-3).all()  # sum of contributions == "
        "predictions");
  }
  return join(lines);
}

std::string make_inproc_transform_batch_example(int n_rows, const SchemaColumn& target_col,
                                                core::PyRandom& rng) {
  const std::string name = core::py_repr_string(target_col.name);
  std::vector<std::string> values;
  // These draws advance the caller's generator, so moving this call among others that share it
  // changes the values they get.
  for (const Value& v : make_data_samples(n_rows, target_col, rng)) values.push_back(core::py_repr(v));
  // pandas aligns the assigned Series on the index of df, so n_rows should equal that frame's row
  // count: with fewer values the remaining rows would get a missing target.
  std::vector<std::string> lines{
      "",
      "# The target column " + name + " has to be present in all provided frames.",
      "df[" + name + "] = pd.Series([" + join(values, ", ") +
          "], dtype=" + core::py_repr_string(target_col.dtype) + ")",
      "",
      "#  For demonstration only, do not use the same frame for train, valid and test!",
      "train_munged, valid_munged, test_munged = \\\n  scorer.fit_transform_batch(train_frame=df, valid_frame=df, "
      "test_frame=df)",
      "print(train_munged)  # for model fitting (use entire frame, no cross-validation)",
      "print(valid_munged)  # for model validation (parameter tuning)",
      "print(test_munged)   # for final pipeline testing (one time)"};
  return join(lines);
}

}  // namespace vennelcore::scoring
