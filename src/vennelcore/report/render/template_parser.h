#pragma once
// Lexer and parser of the report templates. The language is the subset of
// Jinja2 the shipped templates are written in, with Jinja2's whitespace
// rules (one trailing newline dropped, `{%-`/`-%}` trimming, line ends
// normalised to "\n"), so that python3-jinja2 renders the same templates to
// the same bytes:
//   {{ expr }}, {# comment #}, {% if %}/{% elif %}/{% else %}/{% endif %},
//   {% for a, b in expr %}...{% endfor %} with loop.index and loop.last,
//   {% set name = expr %}, {% include 'name' %};
//   literals, names, .attr, [item], method calls, ==, !=, <, >, <=, >=,
//   in, not in, is none, is not none, not, and, or, and the filters length,
//   default, round, join, replace and string.
// Anything else fails with ValueError naming the construct, the template
// and the line.

#include <string>
#include <string_view>

#include "vennelcore/report/render/template_ast.h"

namespace vennelcore::report::render {

ParsedTemplate parse_template(std::string_view source, const std::string& name);

}  // namespace vennelcore::report::render
