/*
 * Builds the text of two Python programs by appending literal lines to one string and splicing the
 * module keys into their import statements. Each builder checks the keys it will use before it
 * writes anything, since a key becomes part of Python code. Both programs load pandas and their
 * scorers with standard output redirected, then loop: read a line, make a data frame of it, score
 * its first row, print the answer and flush. The indentation inside the literals is program
 * structure, so a block opened by one append may be continued by the next.
 */
#include "vennelcore/interpretation/ondemand/scorer_scripts.h"

#include <initializer_list>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/interpretation/ondemand/messages.h"

namespace vennelcore::interpretation {

namespace msg = ondemand_msg;

namespace {

// Ends each entry with a line feed, so the literals carry none. Two adjacent literals without a
// comma between them are joined by the compiler and become one Python line, which is how the long
// lines below are wrapped.
void add(std::string& s, std::initializer_list<std::string_view> lines) {
  for (std::string_view l : lines) {
    s += l;
    s += '\n';
  }
}

}  // namespace

void check_module_key(std::string_view what, const std::string& key) {
  // The loop never runs for an empty key, so emptiness has to be settled here.
  bool ok = !key.empty();
  for (const char c : key) {
    // Explicit ranges do not depend on the C locale, as std::isalnum would, and they refuse each
    // byte of a non-ASCII character. A leading digit is allowed because the key follows a fixed
    // prefix: "1a" gives scoring_vennel_experiment_1a, still a valid module name.
    const bool word = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    ok = ok && word;
  }
  if (!ok) throw ValueError(core::pyformat(msg::kBadKey, std::string(what), key));
}

// A request to this program is a type word, a space and the record: 'predict {"a": 1}' is split
// into "predict" and the record, and joining the remaining pieces with a space keeps spaces inside
// the record. The scorer is created once, before the loop, so requests do not pay for loading it.
std::string shapley_script_text(const std::string& vaz_key) {
  check_module_key("vaz_key", vaz_key);
  std::string s;
  // The text ends inside the "with redirect_stdout(f):" block. What the imports print is caught
  // there, because a stray line on standard output would be taken for an answer.
  add(s, {"import sys", "from contextlib import redirect_stdout", "import io", "import json", "import numpy as np",
          "import warnings", "f = io.StringIO()", "with redirect_stdout(f):", "    import pandas"});
  // The four spaces keep this import, and the Scorer() line after it, in the block opened above.
  s += "    from scoring_vennel_experiment_" + vaz_key + " import Scorer\n";
  // A lone record gets brackets because read_json is given a list of records. With more than two
  // labels the contributions are one flat list, n names plus a bias per label: for 3 labels and 2
  // names, slices 0-3, 3-6 and 6-9. Otherwise zip stops at the last name, leaving out a value
  // after it. For "predict", [0.3, 0.7] with two labels answers 0.7, and [0.1, 0.7, 0.2] with
  // three answers the label at index 1. Errors are printed as the answer, so the loop goes on.
  add(s, {
             "    scorer = Scorer()",
             "if __name__ == '__main__':",
             "    while True:",
             "        try:",
             "            user_input = sys.stdin.readline()",
             "            if not user_input:",
             "                break",
             "            output_type = user_input.split(' ')[0]",
             "            user_input = ' '.join(user_input.split(' ')[1:])",
             "            if user_input[0] == '[':",
             "                user_input_clean = user_input",
             "            else:",
             "                user_input_clean = '[' + user_input + ']'",
             "            df = pandas.read_json(io.StringIO(user_input_clean), dtype=False, convert_dates=False)",
             "            df = df[list(scorer.get_column_names())]",
             "            if output_type == 'shapley':",
             "                if 'pred_contribs' in scorer.score_batch.__code__.co_varnames:",
             "                    with warnings.catch_warnings():",
             "                        warnings.simplefilter('ignore')",
             "                        f = io.StringIO()",
             "                        with redirect_stdout(f):",
             "                            if 'fast_approx' in scorer.score_batch.__code__.co_varnames:",
             "                                shapley_vals = scorer.score(df.values.tolist()[0], pred_contribs=True, "
             "fast_approx=True)",
             "                            else:",
             "                                shapley_vals = scorer.score(df.values.tolist()[0], pred_contribs=True)",
             "                    target_labels = scorer.get_target_labels()",
             "                    names = list(scorer.get_transformed_column_names())",
             "                    if target_labels is not None and len(target_labels) > 2:",
             "                        res = {}",
             "                        idx = 0",
             "                        n = len(names)",
             "                        for l in list(target_labels):",
             "                            vals = shapley_vals[idx:idx + n + 1]",
             "                            res[str(l)] = pandas.DataFrame(dict(zip(names + ['bias'], vals)), "
             "index=[0]).to_json(orient='split')",
             "                            idx += n + 1",
             "                        print(json.dumps(res) + '\\n')",
             "                    else:",
             "                        if isinstance(shapley_vals[0], list):",
             "                            shapley_vals = shapley_vals[0]",
             "                        print(pandas.DataFrame(dict(zip(names, shapley_vals)), "
             "index=[0]).to_json(orient='split') + '\\n')",
             "                    sys.stdout.flush()",
             "                else:",
             "                    print('Error, scoring package does not contain Shapley function' + '\\n')",
             "                    sys.stdout.flush()",
             "                    continue",
             "            elif output_type == 'predict':",
             "                with warnings.catch_warnings():",
             "                    warnings.simplefilter('ignore')",
             "                    f = io.StringIO()",
             "                    with redirect_stdout(f):",
             "                        vaz_model_pred = scorer.score(df.values.tolist()[0])",
             "                    if type(vaz_model_pred) is list:",
             "                        if len(scorer.get_target_labels()) == 2:",
             "                            vaz_model_pred = vaz_model_pred[1]",
             "                        else:",
             "                            vaz_model_pred = scorer.get_target_labels()[int(np.argmax(vaz_model_pred))]",
             "                    print(str(vaz_model_pred) + '\\n')",
             "                    sys.stdout.flush()",
             "                    continue",
             "            else:",
             "                raise Exception('output type: ' + output_type + ' unknown')",
             "        except Exception as e:",
             "            print(str(e) + '\\n')",
             "            sys.stdout.flush()",
         });
  return s;
}

// Standalone mode leaves the experiment's scorer out of the text, so vaz_key is neither checked
// nor used and may be empty there.
std::string klime_script_text(const std::string& vaz_key, const std::string& lumex_key, bool standalone_mode) {
  check_module_key("lumex_key", lumex_key);
  if (!standalone_mode) check_module_key("vaz_key", vaz_key);
  std::string s;
  add(s, {"import sys", "from contextlib import redirect_stdout", "import io", "f = io.StringIO()",
          "with redirect_stdout(f):", "    import pandas"});
  s += "    from scoring_lumex_experiment_" + lumex_key + " import KLimeScorer\n";
  s += "    lumex_scorer = KLimeScorer()\n";
  // This condition must agree with the one that writes the prediction lines below: vaz_scorer
  // exists in the Python program only when this branch ran.
  if (!standalone_mode) {
    s += "    from scoring_vennel_experiment_" + vaz_key + " import Scorer\n";
    s += "    vaz_scorer = Scorer()\n";
  }
  // The line is the record itself, with no type word in front. orig_df keeps all its columns
  // because the second scorer selects its own from it. The prediction is the sum of the codes,
  // intercept included: 0.5, 0.2 and -0.1 give 0.6. The append stops inside the redirect block,
  // which the next lines continue at sixteen spaces.
  add(s, {
             "if __name__ == '__main__':",
             "    while True:",
             "        try:",
             "            user_input = sys.stdin.readline()",
             "            if not user_input:",
             "                break",
             "            if user_input[0] == '[':",
             "                user_input_clean = user_input",
             "            else:",
             "                user_input_clean = '[' + user_input + ']'",
             "            orig_df = pandas.read_json(io.StringIO(user_input_clean), dtype=False, convert_dates=False)",
             "            df = orig_df[list(lumex_scorer.get_column_names())]",
             "            f = io.StringIO()",
             "            with redirect_stdout(f):",
             "                res_codes = lumex_scorer.score_reason_codes(df.values.tolist()[0])",
             "                cluster_id = lumex_scorer.score_reason_codes(df.values.tolist()[0], get_cluster=True)",
             "                klime_model_pred = sum(res_codes)",
         });
  if (standalone_mode) {
    // The answer's model_pred column is filled in both modes, so the variable needs a value here
    // too.
    s += "                vaz_model_pred = 0\n";
  } else {
    // A list of several values gives its second and a list of one its only value: [0.3, 0.7]
    // becomes 0.7 and [12.5] becomes 12.5.
    add(s, {"                vaz_model_pred = vaz_scorer.score(orig_df[list(vaz_scorer.get_column_names())]"
            ".values.tolist()[0])",
            "                if type(vaz_model_pred) is list:",
            "                    vaz_model_pred = vaz_model_pred[1] if len(vaz_model_pred) > 1 else vaz_model_pred[0]"});
  }
  // The names and values are paired by position, so the three extra names must stay in the order
  // of the three extra values. rc_Intercept is dropped only after it has counted in the sum;
  // pandas raises if that column is absent, and the error text is then the answer.
  add(s, {
             "            rc_names = ['rc_' + n for n in lumex_scorer.get_reason_code_column_names()]",
             "            res_df = pandas.DataFrame(dict(zip(rc_names + ['predict_klime', 'cluster_klime', 'model_pred'], "
             "list(res_codes) + [klime_model_pred, cluster_id, vaz_model_pred])), index=[0])",
             "            res_df = res_df[['predict_klime', 'cluster_klime'] + rc_names + ['model_pred']]",
             "            res_df = res_df.drop('rc_Intercept', axis=1)",
             "            print(res_df.to_json(orient='split') + '\\n')",
             "            sys.stdout.flush()",
             "        except Exception as e:",
             "            print(str(e) + '\\n')",
             "            sys.stdout.flush()",
         });
  return s;
}

}  // namespace vennelcore::interpretation
