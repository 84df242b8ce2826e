#pragma once
// The programs a scoring package's test run writes beside "scorer.zip": the
// per-method installation and server commands, "make_preds.py" (scoring in
// process, or through the package's HTTP or TCP server) and its wrapper
// "make_preds.sh". Pure text; a path stands inside the quotes of its line
// with a backslash before every backslash and that quote (line breaks as
// their escapes), every other value as a Python literal (py_repr), so no
// path or name can leave its string.
//
//   const TestRunMethod* m = find_test_run_method("tcp");
//   write(score_dir / "make_preds.py", make_tcp_preds_script(inputs));
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vennelcore::scoring {

// One scoring method of the test run: how its server starts, which package
// run scripts prepare its environments (without their running line), and
// the environment folders inside "scoring-pipeline".
struct TestRunMethod {
  std::string_view name;
  std::string_view run_server_syntax;  // empty: nothing serves
  std::string_view run_server_example_cmd;
  std::optional<std::string_view> run_client_example_cmd;
  std::string_view server_py_env;
  std::string_view client_py_env;
};

// The row of "python", "tcp" or "http" (exact text); nullptr for any other.
const TestRunMethod* find_test_run_method(std::string_view name);

// The shell text of one installation command after "cd -- "$1"": a fresh
// unpack when asked, then the derived install script `stem`.sh run from
// "scoring-pipeline" with its output in `stem`.output.log.
std::string install_command_text(std::string_view example_cmd, std::string_view stem, bool fresh_unpack);

// What "make_preds.py" is written from.
struct PredsScriptInputs {
  std::string abs_test_set_path;
  std::string abs_preds_path;
  std::string model_key;
  bool output_margin = false;
  bool pred_contribs = false;
  bool first_row_test = false;
  std::optional<std::vector<std::string>> cols_to_drop{};
  std::vector<std::string> missing_values{};        // the reader's na_strings
  std::string target_labels_path{};                 // http / tcp
  std::optional<std::string> abs_preds_col_path{};  // tcp; none: no column-names file
};

// The in-process script: reads the test file, optionally checks that the
// first row prepares and scores alike alone, as a one-row batch and in the
// batch, scores the file and writes the predictions.
std::string make_inproc_preds_script(const PredsScriptInputs& in);
// The HTTP client script (JSON-RPC on localhost:9090, 40 tries 5 s apart).
std::string make_http_preds_script(const PredsScriptInputs& in);
// The TCP client script (Thrift ScoringService on localhost:9090); no final line feed.
std::string make_tcp_preds_script(const PredsScriptInputs& in);

// "make_preds.sh": runs the script in the client environment.
std::string make_preds_wrapper(std::string_view client_py_env, std::string_view preds_script);

// "target_labels_http.txt" / "target_labels_tcp.txt" in the folder of the predictions file.
std::string target_labels_path(const std::string& abs_preds_path, std::string_view method);

}  // namespace vennelcore::scoring
