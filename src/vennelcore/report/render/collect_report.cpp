#include "vennelcore/report/render/collect_report.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "vennelcore/config/config.h"
#include "vennelcore/config/load_time.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/report/render/messages.h"
#include "vennelcore/report/render/template_render.h"
#include "vennelcore/report/render/template_values.h"
#include "vennelcore/report/sections/section_helpers.h"
#include "vennelcore/storage/files.h"
#include "vennelcore/storage/paths.h"
#include "vennelcore/storage/zip_replace.h"
#include "vennelcore/storage/zip_writer.h"
#include "vennelcore/system/command.h"
#include "vennelcore/system/template_folders.h"

namespace vennelcore::report::render {

namespace fs = std::filesystem;
using core::pyformat;
using core::Value;

namespace {

constexpr const char* kPandoc = "/usr/bin/pandoc";
constexpr const char* kReferenceDoc = "reference.docx";
constexpr double kPandocTimeout = 600;

std::string joined(const std::vector<fs::path>& places) {
  std::string out;
  for (const fs::path& p : places) out += (out.empty() ? "" : ", ") + p.string();
  return out;
}

fs::path find_template_dir() {
  return resolve_template_dir(system::named_template_folder(system::kReportTemplates),
                              system::shipped_template_places(system::kReportTemplates));
}

// Copies every file of `from` into `to` (created with its parents), files
// already there replaced, others left alone.
void copy_tree(const fs::path& from, const fs::path& to) {
  fs::create_directories(to);
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

// The folder's entries in listing order, those whose name begins with a
// dot only `with_hidden`. A folder that cannot be listed gives none, or
// fails with its error when `must_list`.
std::vector<fs::path> list_entries(const fs::path& dir, bool with_hidden, bool must_list) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!with_hidden && !name.empty() && name[0] == '.') continue;
    out.push_back(it->path());
  }
  if (ec && must_list) storage::raise_os_error(ec.value(), dir.string());
  return out;
}

// A name less its last extension, unless every dot stands at its beginning.
std::string base_name(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || name.find_first_not_of('.') > dot) return name;
  return name.substr(0, dot);
}

}  // namespace

void check_report_name(const std::string& report_name) {
  if (report_name.empty() || report_name == "." || report_name == ".." ||
      report_name.find('/') != std::string::npos || report_name.find('\0') != std::string::npos)
    throw ValueError(pyformat(msg::kReportNameRefused, core::py_repr(Value(report_name))));
}

namespace {

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw FileNotFoundError(pyformat(msg::kTemplateMissing, core::py_repr(Value(p.string()))));
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A caller's template: it must lie in the upload folder and be a template of
// our language, not a DOCX document. Read into this build alone.
std::string supplied_template(const std::string& path) {
  const std::string uploads = config::load_time().temporary_files_path;
  if (!storage::is_within(storage::absolute_path(path), storage::absolute_path(uploads)))
    throw ValueError(pyformat(msg::kTemplateOutsideUploads, core::py_repr(Value(path)), uploads));
  std::error_code ec;
  if (!fs::is_regular_file(path, ec))
    throw FileNotFoundError(pyformat(msg::kTemplateMissing, core::py_repr(Value(path))));
  std::string text = read_text(path);
  std::string ext = fs::path(path).extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == ".docx" || ext == ".dotx" || text.rfind("PK\x03\x04", 0) == 0)
    throw ValueError(pyformat(msg::kTemplateIsDocx, core::py_repr(Value(path))));
  return text;
}

}  // namespace

void check_supplied_template(const std::string& path) {
  TemplateFolder folder(report_template_dir());
  const std::string name = "\x01supplied/" + fs::path(path).filename().string();
  folder.add(name, supplied_template(path));
  check_template(folder, name);
}

namespace {

std::string run_pandoc(const fs::path& markdown, const fs::path& out, const fs::path& template_dir,
                       const fs::path& report_dir) {
  std::error_code ec;
  if (!fs::exists(kPandoc, ec)) throw OSError(pyformat(msg::kNoPandoc, kPandoc));
  const system::CommandResult r = system::run_command(
      {kPandoc, "--from=markdown-raw_html-raw_tex-raw_attribute", "--to=docx",
       "--reference-doc=" + (template_dir / kReferenceDoc).string(), "--resource-path=" + report_dir.string(),
       "--output=" + out.string(), markdown.string()},
      {.timeout = kPandocTimeout});
  if (!r.ok())
    throw OSError(pyformat(msg::kPandocFailed, r.failure_text(kPandoc), r.err.empty() ? "" : ": " + r.err));
  return r.err;
}

}  // namespace

fs::path resolve_template_dir(const std::optional<std::string>& setting,
                              const std::vector<fs::path>& defaults) {
  std::error_code ec;
  if (setting) {
    const fs::path dir = system::absolute_template_setting(system::kReportTemplates, *setting);
    if (!fs::is_directory(dir, ec))
      throw FileNotFoundError(pyformat(msg::kTemplateDirSettingMissing, kTemplateDirVariable,
                                       core::py_repr(Value(*setting)), dir.string()));
    system::check_template_folder(dir);
    return dir;
  }
  for (const fs::path& d : defaults)
    if (!d.empty() && fs::is_directory(d, ec)) {
      system::check_template_folder(fs::absolute(d));
      return fs::absolute(d);
    }
  throw FileNotFoundError(pyformat(msg::kNoTemplateDir, joined(defaults), kTemplateDirVariable));
}

fs::path report_template_dir() {
  return find_template_dir();
}

fs::path report_assets_dir() {
  std::error_code ec;
  std::vector<fs::path> places = {report_template_dir().parent_path()};
  for (const fs::path& d : system::shipped_template_places(system::kReportTemplates))
    places.push_back(d.parent_path());
  for (const fs::path& d : places)
    if (fs::is_directory(d / "images", ec) && fs::is_directory(d / "css", ec)) {
      system::check_template_folder(d / "images");
      system::check_template_folder(d / "css");
      return d;
    }
  throw FileNotFoundError(pyformat(msg::kNoReportAssets, joined(places)));
}

std::string collect_report(core::ValueMap& context, const std::optional<std::string>& tmp_dir,
                           const logging::LoggerArg& logger, const records::RecordPtr& experiment,
                           const std::string& output_type, const std::string& report_name,
                           const std::optional<std::string>& template_path, ReportTimings* timings) {
  using Clock = std::chrono::steady_clock;
  const auto seconds = [](Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
  };
  check_report_name(report_name);
  const fs::path template_dir = report_template_dir();
  logging::loggerinfo(logger, pyformat(msg::kUsingTemplates, template_dir.string()));
  const Value& summary = experiment->get("summary_path");
  const std::string summary_path = summary.is_string() ? summary.as_string() : std::string();
  const std::string summary_dir = fs::path(summary_path).parent_path().string();
  const fs::path report_dir =
      storage::get_absolute_path((fs::path(summary_dir) / "report").string(), tmp_dir).value();
  const fs::path images_dir = report_dir / "images";
  const fs::path css_dir = report_dir / "style";
  const fs::path assets = report_assets_dir();
  copy_tree(assets / "images", images_dir);
  copy_tree(assets / "css", css_dir);

  TemplateFolder folder(template_dir);
  std::string template_name;
  if (template_path && !template_path->empty()) {
    // A private name no file of the folder can have.
    template_name = "\x01supplied/" + fs::path(*template_path).filename().string();
    folder.add(template_name, supplied_template(*template_path));
  } else {
    template_name = config::config().get_string("scrivel_template");
  }

  std::string report_filename = report_name + "." + output_type;
  std::optional<fs::path> zip_path, doc_path;
  if (output_type == "md") {
    check_template(folder, template_name);
    const auto t0 = Clock::now();
    const std::string text = render_template(folder, template_name, context);
    if (timings) timings->render = seconds(t0);
    const fs::path md_path = report_dir / report_filename;
    storage::write_file_replace(md_path.string(), text);
    // What was printed so far leaves the process before the archive is made.
    std::fflush(stdout);
    std::fflush(stderr);
    std::vector<fs::path> imagesfiles = list_entries(images_dir, false, false);
    report_filename = report_name + ".zip";
    zip_path =
        storage::get_absolute_path((fs::path(summary_dir) / report_filename).string(), tmp_dir).value();
    logging::loggerinfo(logger, pyformat(msg::kMarkdownWritten, md_path.string()));
    storage::ZipWriter zip(*zip_path);
    std::error_code ec;
    if (fs::exists(md_path, ec)) {
      zip.add_path(md_path, md_path.filename().string());
    } else {
      logging::loggerdebug(logger, pyformat(msg::kNotDuringZip, md_path.string()));
    }
    for (const fs::path& f : imagesfiles) {
      if (fs::exists(f, ec)) {
        zip.add_path(f, "images/" + f.filename().string());
      } else {
        logging::loggerdebug(logger, pyformat(msg::kNotDuringZip, f.string()));
      }
    }
    zip.close();
  } else if (output_type == "docx") {
    // A configured template named by an absolute path is opened where it
    // lies, its includes beside it; the Markdown branch takes every name
    // beneath the template folder.
    const bool configured_elsewhere =
        !(template_path && !template_path->empty()) && fs::path(template_name).is_absolute();
    if (configured_elsewhere) {
      folder = TemplateFolder(fs::path(template_name).parent_path());
      template_name = fs::path(template_name).filename().string();
    }
    check_template(folder, template_name);
    // The pictures the sections make while the template renders belong to
    // the document being made, as the folder's pictures do.
    // A caller's template is known by the path it was given.
    const Value document(template_path && !template_path->empty() ? *template_path
                                                                  : folder.resolve(template_name).string());
    for (const char* key : {"final_features", "lumex"}) {
      const Value* held = context.find(Value(key));
      if (!held || held->is_null() || !held->is_object()) continue;
      if (const auto* section = dynamic_cast<const SectionValue*>(held->as_object().get()))
        section->section().call("set_template", {document});
    }
    // Every picture of the images folder is offered; a folder that cannot
    // be listed ends the report.
    Value images = Value::dict();
    for (const fs::path& f : list_entries(images_dir, true, true)) {
      const std::string name = base_name(f.filename().string());
      const int width = name == "vaz_pipeline" || name == "cv_schema" ? 150 : 80;
      images.set(Value(name), Value(std::make_shared<report::InlineImage>(document, f.string(), width)));
    }
    context.set(Value("images"), images);
    auto t0 = Clock::now();
    const std::string text = render_template(folder, template_name, context,
                                             {.form = OutputForm::pandoc, .report_dir = report_dir});
    if (timings) timings->render = seconds(t0);
    doc_path = report_dir / report_filename;
    const std::string stem = "." + report_filename + "." + std::to_string(::getpid());
    const fs::path md_tmp = report_dir / (stem + ".md");
    const fs::path doc_tmp = report_dir / (stem + ".docx");
    storage::write_file_replace(md_tmp.string(), text);
    try {
      t0 = Clock::now();
      const std::string warnings = run_pandoc(md_tmp, doc_tmp, template_dir, report_dir);
      if (timings) timings->pandoc = seconds(t0);
      if (!warnings.empty()) logging::loggerdebug(logger, warnings);
      fs::rename(doc_tmp, *doc_path);
    } catch (...) {
      std::error_code ec;
      fs::remove(md_tmp, ec);
      fs::remove(doc_tmp, ec);
      throw;
    }
    std::error_code ec;
    fs::remove(md_tmp, ec);
  } else {
    throw ValueError(std::string(msg::kFormatNotSupported));
  }

  // The report file takes the place of an earlier one of its name in the
  // summary archive.
  const fs::path summary_zip = storage::get_absolute_path(summary_path, tmp_dir).value();
  return add_report_to_summary(summary_zip, {zip_path, doc_path}, report_filename, template_path);
}

std::string add_report_to_summary(const fs::path& summary_zip, const std::vector<std::optional<fs::path>>& files,
                                  const std::string& entry, const std::optional<std::string>& template_path) {
  std::optional<std::string> report_path;
  std::error_code ec;
  for (const auto& file : files) {
    if (file && fs::exists(*file, ec)) {
      storage::zip_replace_entry(summary_zip, *file, entry);
      report_path = file->string();
    }
  }
  // The archive is there after this step, even with no report to hold.
  if (!report_path && !fs::exists(summary_zip, ec)) {
    storage::ZipWriter empty(summary_zip);
    empty.close();
  }
  // A caller's template was handed over for this build: it is removed once
  // the archive step is done, whether or not a report file came of it.
  if (template_path && !template_path->empty()) fs::remove(*template_path, ec);
  if (!report_path) throw Exception(std::string(msg::kGenerationFailed));
  return *report_path;
}

}  // namespace vennelcore::report::render
