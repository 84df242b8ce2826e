/*
 * Turns a parsed report template into text by walking its node tree against a context map.
 * TemplateFolder maps names to files and keeps each parse result, which check_template and the
 * Renderer both read through get(). In the Renderer, run() walks a template's nodes, eval()
 * computes their expressions and print() appends the results to one output buffer in the chosen
 * form. Names set by the template live in a stack of frames above the caller's context. A missing
 * name becomes an Undefined value that most operations treat as empty, while reading through it or
 * ordering it fails with the template's name and the line.
 */
#include "vennelcore/report/render/template_render.h"

#include <cmath>
#include <fstream>
#include <set>
#include <sstream>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/numformat.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/records/record.h"
#include "vennelcore/report/render/messages.h"
#include "vennelcore/report/render/pandoc_markdown.h"
#include "vennelcore/report/render/template_parser.h"
#include "vennelcore/report/render/template_values.h"
#include "vennelcore/report/sections/section_helpers.h"

namespace vennelcore::report::render {

namespace fs = std::filesystem;
using core::Value;
using core::ValueMap;

bool is_undefined(const Value& v) {
  return v.is_object() && dynamic_cast<const Undefined*>(v.as_object().get()) != nullptr;
}

// The name is cut at each "/", so "a//./b" gives dir_/a/b. A leading "/" only yields an empty
// first part and the result stays under dir_. An empty name resolves to dir_ itself, which get()
// then reports as not found because it is not a regular file.
fs::path TemplateFolder::resolve(const std::string& name) const {
  fs::path p = dir_;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    const std::string part = name.substr(start, end - start);
    if (part == "..") throw ValueError(core::pyformat(msg::kTemplateNameRefused, core::py_repr(Value(name))));
    if (!part.empty() && part != ".") p /= part;
    start = end + 1;
  }
  return p;
}

// The returned reference points into a std::map, whose entries do not move when others are
// inserted. run() depends on this: it keeps walking one template while includes load more.
const ParsedTemplate& TemplateFolder::get(const std::string& name) {
  auto it = parsed_.find(name);
  if (it != parsed_.end()) return it->second;
  const fs::path p = resolve(name);
  std::error_code ec;
  // With the error_code overload a file system error gives false instead of throwing, so it is
  // reported as a missing template too.
  if (!fs::is_regular_file(p, ec))
    throw FileNotFoundError(
        core::pyformat(msg::kTemplateNotFound, core::py_repr(Value(name)), dir_.string()));
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  // A file that could not be opened has its fail state set without eof and ends here. An empty
  // file sets the fail state of ss only, so it parses as empty text.
  if (!in && !in.eof()) throw OSError("cannot read template " + p.string());
  return parsed_.emplace(name, parse_template(ss.str(), name)).first->second;
}

// emplace() leaves an existing key untouched, so the old entry must be erased first. That ends the
// life of references handed out earlier for this name, so do not call this while the template is
// being rendered.
const ParsedTemplate& TemplateFolder::add(const std::string& name, const std::string& source) {
  parsed_.erase(name);
  return parsed_.emplace(name, parse_template(source, name)).first->second;
}

// Walks the includes with a work list instead of recursion. The seen set makes templates that
// include each other end the walk, so such a cycle passes here and is stopped only by the depth
// limit in Renderer::run.
void check_template(TemplateFolder& folder, const std::string& name) {
  std::vector<std::string> todo{name};
  std::set<std::string> seen;
  while (!todo.empty()) {
    const std::string n = todo.back();
    todo.pop_back();
    if (!seen.insert(n).second) continue;
    for (const std::string& inc : folder.get(n).includes) todo.push_back(inc);
  }
}

namespace {

// The starting template runs at depth 0, so 32 nested includes below it are accepted and the 33rd
// throws.
constexpr int kMaxIncludeDepth = 32;

Value undefined(std::string name) {
  return Value(std::make_shared<Undefined>(std::move(name)));
}

const SectionValue* as_section(const Value& v) {
  return v.is_object() ? dynamic_cast<const SectionValue*>(v.as_object().get()) : nullptr;
}

const records::Record* as_record_ptr(const Value& v) {
  return v.is_object() ? dynamic_cast<const records::Record*>(v.as_object().get()) : nullptr;
}

// Undefined is tested first, so the result does not depend on what the general truthy() says about
// an object.
bool truthy(const Value& v) {
  if (is_undefined(v)) return false;
  return v.truthy();
}

// State of a single rendering. The folder, context and options are held by reference and must
// outlive it. An exception leaves depth_, current_ and frames_ as they were at the throw, so the
// object is dropped after a failure, as render_template does.
class Renderer {
 public:
  Renderer(TemplateFolder& folder, const ValueMap& context, const RenderOptions& options)
      : folder_(folder), context_(context), options_(options) {}

  void run(const std::string& name) {
    if (depth_ > kMaxIncludeDepth) throw ValueError(core::pyformat(msg::kIncludeDepth, name));
    const ParsedTemplate& t = folder_.get(name);
    // The caller's name is put back after the walk, so an error that follows an include is again
    // reported against the including template.
    const std::string* saved = current_;
    current_ = &t.name;
    ++depth_;
    nodes(t.nodes);
    --depth_;
    current_ = saved;
  }

  std::string take() { return std::move(out_); }

 private:
  // Reads *current_, so it may be called only while run() is active.
  [[noreturn]] void fail(const std::string& what, int line) const {
    throw ValueError(core::pyformat(msg::kEvalError, what, *current_, line));
  }

  void nodes(const std::vector<Node>& list) {
    for (const Node& n : list) node(n);
  }

  void node(const Node& n) {
    switch (n.kind) {
      case NodeKind::text:
        // Template text is copied unescaped in both output forms, so markup written in the
        // template keeps its meaning; only printed values go through print().
        out_ += n.text;
        return;
      case NodeKind::output:
        print(eval(*n.expr), n.line);
        return;
      case NodeKind::if_:
        // A branch without a condition is the else. The first branch that holds is rendered and
        // the rest are not evaluated; if none holds, nothing is printed.
        for (const auto& [cond, body] : n.branches) {
          if (!cond || truthy(eval(*cond))) {
            nodes(body);
            return;
          }
        }
        return;
      case NodeKind::for_:
        loop(n);
        return;
      case NodeKind::set:
        // Only loops and includes open a frame, so a set inside an if writes to the surrounding
        // scope.
        assign(n.targets, eval(*n.expr), n.line, frames_.empty() ? globals_ : frames_.back());
        return;
      case NodeKind::include:
        // The included template sees the includer's names, because lookup() walks the whole stack,
        // but its own sets go to this frame and vanish with it.
        frames_.emplace_back();
        run(n.text);
        frames_.pop_back();
        return;
    }
  }

  // A single target takes the whole value, even a list. Several targets unpack it, as when "k, v"
  // receives a two-item tuple from items(). The count is checked before the first write, so a
  // failed unpacking sets nothing.
  void assign(const std::vector<std::string>& targets, const Value& v, int line, ValueMap& frame) {
    if (targets.size() == 1) {
      frame.set(Value(targets[0]), v);
      return;
    }
    const std::vector<Value> items = iterate(v, line);
    if (items.size() != targets.size())
      fail(core::pyformat(msg::kUnpackCount, static_cast<std::int64_t>(items.size()),
                          static_cast<std::int64_t>(targets.size())),
           line);
    for (std::size_t i = 0; i < targets.size(); ++i) frame.set(Value(targets[i]), items[i]);
  }

  // Returns a copy of the items: none for undefined, the keys for a dict, the characters for a
  // string. Other types, null among them, fail.
  std::vector<Value> iterate(const Value& v, int line) {
    if (is_undefined(v)) return {};
    if (v.is_sequence()) return v.as_sequence();
    if (v.is_dict()) return v.as_dict().keys();
    if (v.is_string()) {
      std::vector<Value> out;
      const std::string& s = v.as_string();
      for (std::size_t i = 0; i < s.size();) {
        // Bytes of the form 10xxxxxx continue a UTF-8 character. For "aé" (61 C3 A9) the first
        // piece is byte 0, then k moves from 2 to 3 over A9 and the second piece is bytes 1 and 2.
        std::size_t k = i + 1;
        while (k < s.size() && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80) ++k;
        out.emplace_back(s.substr(i, k - i));
        i = k;
      }
      return out;
    }
    fail(core::pyformat(msg::kNotIterable, v.type_name()), line);
  }

  void loop(const Node& n) {
    // Evaluated before the loop's frame is pushed, so in "for x in x" the second x is the outer
    // one.
    const std::vector<Value> items = iterate(eval(*n.expr), n.line);
    frames_.emplace_back();
    // The frame is reached by index on each use, because a nested loop or include pushes onto
    // frames_ and may reallocate it, which would leave a reference dangling.
    const std::size_t me = frames_.size() - 1;
    for (std::size_t i = 0; i < items.size(); ++i) {
      const auto count = static_cast<std::int64_t>(items.size());
      const auto idx = static_cast<std::int64_t>(i);
      // With three items the last pass has i = 2, giving index 3, index0 2 and last true. A nested
      // loop sets its own "loop" in its own frame, so the outer one is visible again afterwards.
      frames_[me].set(Value("loop"), Value::dict({{"index", idx + 1},
                                                  {"index0", idx},
                                                  {"first", i == 0},
                                                  {"last", i + 1 == items.size()},
                                                  {"length", count}}));
      assign(n.targets, items[i], n.line, frames_[me]);
      nodes(n.body);
    }
    frames_.pop_back();
  }

  // The innermost frame wins, then top-level sets, then the context, so a template can shadow a
  // context entry without changing it.
  Value lookup(const std::string& name) const {
    for (auto it = frames_.rbegin(); it != frames_.rend(); ++it)
      if (const Value* v = it->find(Value(name))) return *v;
    if (const Value* v = globals_.find(Value(name))) return *v;
    if (const Value* v = context_.find(Value(name))) return *v;
    return undefined(name);
  }

  // One missing step is tolerated, a second is not: if a has no b, a.b gives an Undefined named
  // "b", and a.b.c fails naming "b". Only AttributeError is turned into Undefined; other
  // exceptions from a section or record pass through.
  Value attribute(const Value& obj, const std::string& name, int line) {
    if (is_undefined(obj)) fail(core::pyformat(msg::kUndefined, obj.as_object<Undefined>()->name()), line);
    if (const SectionValue* s = as_section(obj)) {
      try {
        return s->section().attribute(name);
      } catch (const AttributeError&) {
        return undefined(name);
      }
    }
    if (const records::Record* r = as_record_ptr(obj)) {
      try {
        return r->get(name);
      } catch (const AttributeError&) {
        return undefined(name);
      }
    }
    if (obj.is_dict()) {
      if (const Value* v = obj.find(Value(name))) return *v;
    }
    return undefined(name);
  }

  Value item(const Value& obj, const Value& key, int line) {
    if (is_undefined(obj)) fail(core::pyformat(msg::kUndefined, obj.as_object<Undefined>()->name()), line);
    if (obj.is_dict()) {
      // An unhashable key, such as a list, cannot be in the dict, so it gives Undefined instead of
      // an error.
      if (key.is_hashable())
        if (const Value* v = obj.find(key)) return *v;
      return undefined(core::py_str(key));
    }
    if ((obj.is_sequence() || obj.is_string()) && key.is_integral()) {
      const std::int64_t n = static_cast<std::int64_t>(obj.is_string() ? obj.as_string().size() : obj.size());
      const std::int64_t k = key.as_int();
      // Negative indexes count from the end: with n = 3, the values -3 to 2 are accepted and
      // others give Undefined.
      if (k < -n || k >= n) return undefined(core::py_str(key));
      if (obj.is_string())
        return Value(obj.as_string().substr(static_cast<std::size_t>(k < 0 ? k + n : k), 1));
      return obj.at(k);
    }
    // For sections and records, obj['x'] means the same as obj.x.
    if (key.is_string()) return attribute(obj, key.as_string(), line);
    return undefined(core::py_str(key));
  }

  std::vector<Value> eval_args(const Expr& e, std::size_t from) {
    std::vector<Value> out;
    for (std::size_t i = from; i < e.args.size(); ++i) out.push_back(eval(*e.args[i]));
    return out;
  }

  // args[0] is read as an attribute node without checking its kind: its own args[0] is the object
  // and its text the method name. The call's remaining args are the positional arguments.
  Value call(const Expr& e) {
    const Expr& callee = *e.args[0];
    const Value obj = eval(*callee.args[0]);
    const std::string& name = callee.text;
    std::vector<Value> args = eval_args(e, 1);
    if (is_undefined(obj)) fail(core::pyformat(msg::kUndefined, obj.as_object<Undefined>()->name()), e.line);
    if (const SectionValue* s = as_section(obj)) {
      if (!e.kwargs.empty()) {
        for (const auto& m : s->section().methods()) {
          if (m.name != name) continue;
          // Keyword arguments are placed by the method's declared names, since section methods are
          // called by position. Surplus positional arguments are kept and passed on.
          std::vector<Value> full(std::max(m.args.size(), args.size()));
          std::vector<bool> given(full.size(), false);
          for (std::size_t i = 0; i < args.size(); ++i) {
            full[i] = args[i];
            given[i] = true;
          }
          for (const auto& [k, ve] : e.kwargs) {
            std::size_t pos = 0;
            while (pos < m.args.size() && m.args[pos] != k) ++pos;
            if (pos == m.args.size()) fail(core::pyformat(msg::kNoArgument, name, k), e.line);
            full[pos] = eval(*ve);
            given[pos] = true;
          }
          // Trailing arguments nobody gave are cut off, so the method sees a shorter list. For
          // parameters (a, b, c), m(1, b=2) passes two values, while m(1, c=3) passes three with
          // an empty Value for b.
          std::size_t n = full.size();
          while (n > 0 && !given[n - 1]) --n;
          full.resize(n);
          return s->section().call(name, full);
        }
      }
      return s->section().call(name, args);
    }
    if (obj.is_dict() && e.kwargs.empty()) {
      const ValueMap& d = obj.as_dict();
      if (name == "items" && args.empty()) {
        std::vector<Value> out;
        for (const auto& [k, v] : d) out.push_back(Value::tuple({k, v}));
        return Value::list(std::move(out));
      }
      if (name == "keys" && args.empty()) return Value::list(d.keys());
      if (name == "values" && args.empty()) return Value::list(d.values());
      if (name == "get" && (args.size() == 1 || args.size() == 2)) {
        // An unhashable key counts as absent. Without a second argument the result for an absent
        // key is null, as in Python.
        const Value* v = args[0].is_hashable() ? d.find(args[0]) : nullptr;
        return v ? *v : (args.size() == 2 ? args[1] : Value());
      }
    }
    fail(core::pyformat(msg::kNoMethod, obj.type_name(), name), e.line);
  }

  // pos counts the arguments after the filtered value. A positional argument wins, and the
  // keyword's expression is evaluated only if it is used.
  Value kwarg_or(const Expr& e, std::size_t pos, const char* name, const std::vector<Value>& args,
                 Value fallback) {
    if (pos < args.size()) return args[pos];
    for (const auto& [k, ve] : e.kwargs)
      if (k == name) return eval(*ve);
    return fallback;
  }

  Value filter(const Expr& e) {
    const Value v = eval(*e.args[0]);
    const std::vector<Value> args = eval_args(e, 1);
    const std::string& f = e.text;
    if (f == "length") {
      if (is_undefined(v)) return Value(0);
      if (v.is_string() || v.is_sequence() || v.is_dict()) return Value(static_cast<std::int64_t>(v.size()));
      fail(core::pyformat(msg::kNoLength, v.type_name()), e.line);
    }
    if (f == "default") {
      const Value dflt = kwarg_or(e, 0, "default_value", args, Value(""));
      const bool boolean = truthy(kwarg_or(e, 1, "boolean", args, Value(false)));
      // Without the boolean flag only undefined is replaced: 0|default(5) stays 0, while
      // 0|default(5, true) gives 5.
      if (is_undefined(v) || (boolean && !truthy(v))) return dflt;
      return v;
    }
    if (f == "string") return Value(text(v));
    if (f == "join") {
      const Value sep = kwarg_or(e, 0, "d", args, Value(""));
      std::string out;
      bool first = true;
      for (const Value& x : iterate(v, e.line)) {
        if (!first) out += text(sep);
        out += text(x);
        first = false;
      }
      return Value(out);
    }
    if (f == "replace") {
      if (args.size() < 2) fail(core::pyformat(msg::kFilterArgs, f, "(old, new[, count])"), e.line);
      const std::string s = text(v), old = text(args[0]), repl = text(args[1]);
      // -1 means no limit: the counter only moves further from 0, the value that stops the
      // replacing.
      std::int64_t count = args.size() > 2 && !args[2].is_null() ? args[2].as_int() : -1;
      std::string out;
      if (old.empty()) {
        // Python inserts the replacement between every character.
        std::size_t i = 0;
        // Runs once more than there are characters, to insert at the end as well: "ab" with "-"
        // gives "-a-b-", and with a count of 1 gives "-ab".
        while (i <= s.size()) {
          if (count != 0) {
            out += repl;
            --count;
          }
          if (i == s.size()) break;
          std::size_t k = i + 1;
          while (k < s.size() && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80) ++k;
          out += s.substr(i, k - i);
          i = k;
        }
        return Value(out);
      }
      std::size_t pos = 0;
      for (;;) {
        // The search goes on in s behind the last match, so inserted text is not searched again.
        // "aaa" with a replaced by b and a count of 2 gives "bba".
        const std::size_t at = count == 0 ? std::string::npos : s.find(old, pos);
        if (at == std::string::npos) break;
        out += s.substr(pos, at - pos);
        out += repl;
        pos = at + old.size();
        --count;
      }
      out += s.substr(pos);
      return Value(out);
    }
    // round(precision=0, method="common")
    const std::int64_t precision = kwarg_or(e, 0, "precision", args, Value(0)).as_int();
    const std::string method = text(kwarg_or(e, 1, "method", args, Value("common")));
    // Integers stay integers here and print without a decimal point; with floor or ceil they go
    // through double.
    if (v.is_integral() && method == "common") return Value(v.as_int());
    const double x = v.as_double();
    if (method == "common") return Value(core::py_round(x, static_cast<int>(precision)));
    // At precision 2 the scale is 100, so 2.345 becomes 2.34 with floor and 2.35 with ceil.
    const double scale = std::pow(10.0, static_cast<double>(precision));
    if (method == "floor") return Value(std::floor(x * scale) / scale);
    if (method == "ceil") return Value(std::ceil(x * scale) / scale);
    fail(core::pyformat(msg::kFilterArgs, f, "method 'common', 'ceil' or 'floor'"), e.line);
  }

  // A dict is searched by key and a string for a substring. An undefined container holds nothing,
  // so "in" is false and "not in" is true.
  bool contains(const Value& container, const Value& x, int line) {
    if (is_undefined(container)) return false;
    if (container.is_sequence()) {
      for (const Value& y : container.as_sequence())
        if (core::py_equal(x, y)) return true;
      return false;
    }
    if (container.is_dict()) return x.is_hashable() && container.contains(x);
    if (container.is_string()) {
      if (!x.is_string()) fail("'in <string>' requires string as left operand, not " + x.type_name(), line);
      return container.as_string().find(x.as_string()) != std::string::npos;
    }
    fail("argument of type '" + container.type_name() + "' is not iterable", line);
  }

  bool equal(const Value& a, const Value& b) {
    // Undefined equals only another undefined value, whatever their names, so a missing name does
    // not equal none.
    if (is_undefined(a) || is_undefined(b)) return is_undefined(a) && is_undefined(b);
    return core::py_equal(a, b);
  }

  Value compare(const Expr& e) {
    const Value a = eval(*e.args[0]);
    const Value b = eval(*e.args[1]);
    const std::string& op = e.text;
    if (op == "==") return Value(equal(a, b));
    if (op == "!=") return Value(!equal(a, b));
    if (op == "in") return Value(contains(b, a, e.line));
    if (op == "not in") return Value(!contains(b, a, e.line));
    // Equality and membership accept undefined, ordering does not. If both sides are undefined,
    // the error names the left one.
    if (is_undefined(a) || is_undefined(b))
      fail(core::pyformat(msg::kUndefined, is_undefined(a) ? a.as_object<Undefined>()->name()
                                                           : b.as_object<Undefined>()->name()),
           e.line);
    if (op == "<") return Value(core::py_less(a, b));
    if (op == ">") return Value(core::py_less(b, a));
    if (op == "<=") return Value(!core::py_less(b, a));
    return Value(!core::py_less(a, b));  // ">="
  }

  Value eval(const Expr& e) {
    switch (e.kind) {
      case ExprKind::literal:
        return e.value;
      case ExprKind::name:
        return lookup(e.text);
      case ExprKind::attr:
        return attribute(eval(*e.args[0]), e.text, e.line);
      case ExprKind::item: {
        // Evaluated in its own statement because C++ does not fix the order in which function
        // arguments are evaluated.
        const Value obj = eval(*e.args[0]);
        return item(obj, eval(*e.args[1]), e.line);
      }
      case ExprKind::call:
        return call(e);
      case ExprKind::filter:
        return filter(e);
      case ExprKind::test_none: {
        const bool none = eval(*e.args[0]).is_null();
        return Value(e.negated ? !none : none);
      }
      case ExprKind::not_:
        return Value(!truthy(eval(*e.args[0])));
      // and/or return one of their operands, not a boolean, and skip the right side when the left
      // decides. This lets "x and x.y" pass with x undefined, where x.y alone would fail.
      case ExprKind::and_: {
        Value a = eval(*e.args[0]);
        return truthy(a) ? eval(*e.args[1]) : a;
      }
      case ExprKind::or_: {
        Value a = eval(*e.args[0]);
        return truthy(a) ? a : eval(*e.args[1]);
      }
      case ExprKind::compare:
        return compare(e);
      case ExprKind::list:
        return Value::list(eval_args(e, 0));
      case ExprKind::tuple:
        return Value::tuple(eval_args(e, 0));
      case ExprKind::dict: {
        Value d = Value::dict();
        // args holds keys and values in turn: {a: 1, b: 2} is stored as a, 1, b, 2 and read at i =
        // 0 and i = 2.
        for (std::size_t i = 0; i + 1 < e.args.size(); i += 2) d.set(eval(*e.args[i]), eval(*e.args[i + 1]));
        return d;
      }
    }
    return Value();
  }

  // str() of a value, as Jinja2 prints it; undefined prints as nothing.
  static std::string text(const Value& v) {
    if (is_undefined(v)) return {};
    return core::py_str(v);
  }

  // The Markdown form leaves first, so pictures and tables get special treatment only for pandoc.
  // There the order matters: both must be recognised before the final escape, which would turn
  // their syntax into literal text.
  void print(const Value& v, int line) {
    if (options_.form == OutputForm::markdown) {
      out_ += text(v);
      return;
    }
    if (v.is_object()) {
      if (const auto* img = dynamic_cast<const report::InlineImage*>(v.as_object().get())) {
        try {
          out_ += pandoc_image(img->image_descriptor(), img->width_mm(), options_.report_dir);
        } catch (const ValueError& err) {
          // Rethrown through fail() so that the message also names the template and the line that
          // printed the picture.
          fail(err.what(), line);
        }
        return;
      }
    }
    if (is_docx_table(v)) {
      out_ += pandoc_grid_table(v);
      return;
    }
    out_ += pandoc_escape(text(v));
  }

  TemplateFolder& folder_;
  const ValueMap& context_;
  const RenderOptions& options_;
  ValueMap globals_;  // top-level `set`s
  // One frame for each open loop or include, innermost last; empty at the top level.
  std::vector<ValueMap> frames_;
  // Points at the name inside the folder's parsed entry and is null outside run().
  const std::string* current_ = nullptr;
  int depth_ = 0;
  std::string out_;
};

}  // namespace

// Output collected before an error is lost with the Renderer, but templates parsed so far stay in
// the folder for the next call.
std::string render_template(TemplateFolder& folder, const std::string& name, const ValueMap& context,
                            const RenderOptions& options) {
  Renderer r(folder, context, options);
  r.run(name);
  return r.take();
}

}  // namespace vennelcore::report::render
