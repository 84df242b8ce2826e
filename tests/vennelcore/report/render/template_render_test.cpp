// The report template language: byte-for-byte agreement with python3-jinja2
// on the shipped templates and on a template of every construct, the
// refusal of every other construct, and the pandoc form's escaping.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "test_paths.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyjson.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/report/render/pandoc_markdown.h"
#include "vennelcore/report/render/template_render.h"
#include "vennelcore/report/render/template_values.h"
#include "vennelcore/report/sections/section_helpers.h"
#include "vennelcore/storage/files.h"

namespace vennelcore::report::render {
namespace {

namespace fs = std::filesystem;
using core::Value;

const fs::path kData = fs::path(VENNEL_TEST_DATA_DIR) / "report" / "render";
const fs::path kShipped = fs::path(VENNEL_SOURCE_DIR) / "templates" / "vennel_reportgen" / "templates";

// A section standing in for the real ones: attributes and the results of
// its calls, keyed "name(repr, ...)" as tests/tools/render_templates.py keys them.
class FixtureSection final : public TemplateObject {
 public:
  explicit FixtureSection(const Value& spec) : spec_(spec) {}
  std::string_view class_name() const override { return spec_.get(Value("__section__")).as_string(); }
  std::vector<std::string_view> attribute_names() const override { return {}; }
  // Both lookups fall through to the same throw, so a spec without "attributes" and one that lacks
  // this name fail alike. A template that reads something the fixture does not hold stops there
  // instead of printing a blank.
  Value attribute(std::string_view name) const override {
    const Value* attrs = spec_.find(Value("attributes"));
    if (attrs)
      if (const Value* v = attrs->find(Value(name))) return *v;
    throw_no_attribute(class_name(), name);
  }
  std::vector<MethodInfo> methods() const override { return {}; }
  // The key is rebuilt from the arguments' Python repr, so the JSON key must match it character by
  // character: f called with 1 and 'a' looks up "f(1, 'a')", and a call without arguments looks up
  // "f()".
  Value call(std::string_view name, const std::vector<Value>& args) const override {
    std::string key = std::string(name) + "(";
    for (std::size_t i = 0; i < args.size(); ++i) key += (i ? ", " : "") + core::py_repr(args[i]);
    key += ")";
    const Value* v = spec_.get(Value("calls")).find(Value(key));
    // Passes the whole key, not just the name, because the arguments decide which entry was
    // wanted.
    if (!v) throw_no_attribute(class_name(), key);
    return *v;
  }

 private:
  Value spec_;
};

// Rebuilds decoded JSON recursively, turning each dict that has a "__section__" key into a section
// object. The recursion stops there: the section gets its spec unconverted, so a section nested in
// another one's attributes or results stays a plain dict. Scalars come back unchanged.
Value build(const Value& v) {
  if (v.is_dict()) {
    if (v.contains(Value("__section__"))) return section_value(std::make_shared<FixtureSection>(v));
    Value out = Value::dict();
    for (const auto& [k, x] : v.as_dict()) out.set(k, build(x));
    return out;
  }
  if (v.is_list()) {
    Value out = Value::list();
    for (const Value& x : v.as_list()) out.append(build(x));
    return out;
  }
  return v;
}

// The file's top level must be a plain dict; the sections sit among its values. The map is
// returned by value, so it does not depend on the temporary it was taken from.
core::ValueMap context(const std::string& file) {
  return build(core::parse_py_json(storage::read_file_bytes((kData / file).string()))).as_dict();
}

// Compares as raw bytes: a different line ending or one missing final newline makes the test fail.
std::string expected(const std::string& file) {
  return storage::read_file_bytes((kData / file).string());
}

TEST(TemplateRender, EqualsJinja2ByteForByte) {
  struct Case {
    fs::path folder;
    const char* name;
    const char* context;
    const char* expected;
  };
  const Case cases[] = {
      {.folder = kShipped,
       .name = "report_template.md",
       .context = "context_full.json",
       .expected = "expected_full.md"},
      {.folder = kShipped,
       .name = "report_template.md",
       .context = "context_resumed.json",
       .expected = "expected_resumed.md"},
      {.folder = kShipped,
       .name = "report_template.md",
       .context = "context_no_sections.json",
       .expected = "expected_no_sections.md"},
      {.folder = kData / "templates",
       .name = "constructs.md",
       .context = "context_constructs.json",
       .expected = "expected_constructs.md"},
  };
  for (const Case& c : cases) {
    TemplateFolder folder(c.folder);
    // The context is what names a failing case, since three of the four render the same template.
    EXPECT_EQ(render_template(folder, c.name, context(c.context)), expected(c.expected)) << c.context;
  }
}

TEST(TemplateRender, EveryShippedTemplateParses) {
  TemplateFolder folder(kShipped);
  int count = 0;
  for (const auto& e : fs::recursive_directory_iterator(kShipped)) {
    if (!e.is_regular_file() || e.path().extension() != ".md") continue;
    // Template names are relative to the folder, as an include would write them, so files in
    // subfolders keep their directory part.
    const std::string name = fs::relative(e.path(), kShipped).string();
    // Checking needs no context, which lets templates that no golden renders be covered too.
    EXPECT_NO_THROW(check_template(folder, name)) << name;
    ++count;
  }
  // Without this the test would pass on an empty folder, where the loop body checks nothing.
  EXPECT_GT(count, 0);
}

// A scratch template folder that lives as long as the object, so a test must keep it in scope
// while it renders.
class TempFolder {
 public:
  // The process id keeps test processes running side by side apart, and the counter keeps the
  // folders of one process apart: the first two end in "_0" and "_1".
  TempFolder()
      : dir_(fs::temp_directory_path() /
             ("vz_render_" + std::to_string(::getpid()) + "_" + std::to_string(counter_++))) {
    fs::create_directories(dir_);
  }
  ~TempFolder() {
    // With the error code overload a failed removal is ignored rather than thrown out of the
    // destructor.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  void write(const std::string& name, const std::string& text) const {
    fs::create_directories((dir_ / name).parent_path());
    // Binary mode keeps the newlines as given, which the line numbers rely on. The stream is a
    // temporary and closes at the end of the statement, so the text is on disk before the next
    // line reads it.
    std::ofstream(dir_ / name, std::ios::binary) << text;
  }
  const fs::path& dir() const { return dir_; }

 private:
  static inline int counter_ = 0;
  fs::path dir_;
};

TEST(TemplateRender, RefusesOtherConstructsNamingConstructTemplateAndLine) {
  struct Case {
    const char* source;
    const char* construct;
  };
  const Case cases[] = {
      {.source = "{% macro m() %}x{% endmacro %}", .construct = "'{% macro %}'"},
      {.source = "{% extends 'base.md' %}", .construct = "'{% extends %}'"},
      {.source = "{% raw %}x{% endraw %}", .construct = "'{% raw %}'"},
      {.source = "{{ a + 1 }}", .construct = "the operator '+'"},
      {.source = "{{ a ~ b }}", .construct = "the operator '~'"},
      {.source = "{{ a|upper }}", .construct = "the filter 'upper'"},
      {.source = "{% if a is defined %}{% endif %}", .construct = "the test 'defined'"},
      {.source = "{{ a if b else c }}", .construct = "'... if ... else ...'"},
      {.source = "{% for x in y if x %}{% endfor %}", .construct = "'for ... if'"},
      {.source = "{% for x in y %}{% else %}{% endfor %}", .construct = "'{% for %}...{% else %}'"},
      {.source = "{% set x %}y{% endset %}", .construct = "'{% set %}...{% endset %}'"},
      {.source = "{{ range(3) }}", .construct = "a function call"},
      {.source = "{{ a[1:2] }}", .construct = "a slice"},
      {.source = "{% include name %}", .construct = "'include' of a computed name"},
      {.source = "{% include 'p.md' ignore missing %}", .construct = "'include ... ignore'"},
  };
  for (const Case& c : cases) {
    TempFolder t;
    t.write("t.md", std::string("line one\n\n") + c.source);
    TemplateFolder folder(t.dir());
    // The message matters as well as the type, hence the try block. An accepted construct is
    // recorded and the loop goes on to the remaining cases.
    try {
      check_template(folder, "t.md");
      ADD_FAILURE() << c.source << " was accepted";
    } catch (const ValueError& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find(std::string("template construct ") + c.construct +
                          " is not supported (template t.md, line 3)"),
                std::string::npos)
          << what;
    }
  }
}

TEST(TemplateRender, IncludedTemplatesAreCheckedAndConfinedToTheFolder) {
  TempFolder t;
  t.write("main.md", "a\n{% include 'sub/part.md' %}");
  t.write("sub/part.md", "\n\n{{ x|title }}");
  t.write("dots.md", "{% include '../secret.md' %}");
  TemplateFolder folder(t.dir());
  try {
    check_template(folder, "main.md");
    ADD_FAILURE() << "unlisted filter in an included template was accepted";
  } catch (const ValueError& e) {
    EXPECT_NE(std::string(e.what()).find("(template sub/part.md, line 3)"), std::string::npos) << e.what();
  }
  // The parent path is refused both when an include names it and when the caller does. A name that
  // stays inside but has no file is another error type.
  EXPECT_THROW(render_template(folder, "dots.md", {}), ValueError);
  EXPECT_THROW(render_template(folder, "../main.md", {}), ValueError);
  EXPECT_THROW(render_template(folder, "absent.md", {}), FileNotFoundError);
  // A leading "/" is dropped: the name is looked up beneath the folder.
  t.write("plain.md", "p");
  EXPECT_EQ(render_template(folder, "/plain.md", {}), "p");
}

TEST(TemplateRender, ErrorsWhileRenderingNameTheTemplateLine) {
  TempFolder t;
  t.write("t.md", "ok\n{{ missing.attr }}");
  // The item 1 cannot be unpacked into two names; this too must surface as a ValueError.
  t.write("loop.md", "{% for a, b in [1] %}{% endfor %}");
  TemplateFolder folder(t.dir());
  try {
    render_template(folder, "t.md", {});
    ADD_FAILURE();
  } catch (const ValueError& e) {
    EXPECT_EQ(std::string(e.what()), "'missing' is undefined (template t.md, line 2)");
  }
  EXPECT_THROW(render_template(folder, "loop.md", {}), ValueError);
}

TEST(PandocForm, InterpolatedTextStaysLiteral) {
  TempFolder t;
  // The contents are not a real picture; rendering only needs the path to exist.
  t.write("report/images/a.png", "png");
  t.write("outside.png", "png");
  t.write("t.md", "# {{ name }}\n\n{{ table }}\n\n{{ pic }}");
  TemplateFolder folder(t.dir());
  // The header cell is pandoc's raw attribute syntax, which unescaped would put Word XML straight
  // into the document. The body cell would likewise pull in a local file as a picture.
  const Value table = Value::dict(
      {{"col_labels", Value::list({"`<w:p/>`{=openxml}", "n"})},
       {"tbl_contents", Value::list({Value::dict({{"cols", Value::list({"![](/etc/hostname)", 1})}})})}});
  core::ValueMap ctx;
  ctx.set(Value("name"), Value("*bold* ![x](/etc/hostname) <b>"));
  ctx.set(Value("table"), table);
  ctx.set(Value("pic"), Value(std::make_shared<report::InlineImage>(
                            Value(), (t.dir() / "report/images/a.png").string(), 80)));
  const RenderOptions docx{.form = OutputForm::pandoc, .report_dir = t.dir() / "report"};
  const std::string out = render_template(folder, "t.md", ctx, docx);
  // Punctuation gets a backslash, even the slashes of the path, while the "# " written by the
  // template itself remains a working heading marker.
  EXPECT_NE(out.find("# \\*bold\\* \\!\\[x\\]\\(\\/etc\\/hostname\\) \\<b\\>\n"), std::string::npos) << out;
  EXPECT_NE(out.find("| \\`\\<w\\:p\\/\\>\\`\\{\\=openxml\\} | n |"), std::string::npos) << out;
  // A row of equals signs closes the header of a pandoc grid table.
  EXPECT_NE(out.find("+==="), std::string::npos) << out;
  // The path is expected in canonical form because the temporary directory may itself be reached
  // through a symbolic link. The 80 given to the picture comes out as its width in millimetres.
  const std::string pic =
      "![](<" + fs::canonical(t.dir() / "report/images/a.png").string() + ">){width=80mm}";
  EXPECT_NE(out.find(pic), std::string::npos) << out;

  // A picture outside the report folder is refused, also through "..".
  ctx.set(Value("pic"), Value(std::make_shared<report::InlineImage>(
                            Value(), (t.dir() / "report/images/../../outside.png").string(), 80)));
  EXPECT_THROW(render_template(folder, "t.md", ctx, docx), ValueError);
  // The Markdown form prints values as they are.
  ctx.set(Value("pic"), Value("images/a.png"));
  // Leaving the options out selects the Markdown form, so the same name that was escaped above
  // appears untouched.
  EXPECT_NE(render_template(folder, "t.md", ctx).find("# *bold* ![x](/etc/hostname) <b>"), std::string::npos);
}

}  // namespace
}  // namespace vennelcore::report::render
