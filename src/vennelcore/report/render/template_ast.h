#pragma once
// The parsed form of a report template: a tree of text, output, if, for,
// set and include nodes over a small expression tree. Only the constructs
// the report templates use exist here; the parser refuses every other one.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "vennelcore/core/value.h"

namespace vennelcore::report::render {

enum class ExprKind {
  literal,    // `value`
  name,       // `text`
  attr,       // args[0].text
  item,       // args[0][args[1]]
  call,       // args[0](args[1..], kwargs): args[0] is an attr (a method call)
  filter,     // args[0] | text(args[1..], kwargs)
  test_none,  // args[0] is [not] none
  not_,       // not args[0]
  and_,       // args[0] and args[1]
  or_,        // args[0] or args[1]
  compare,    // args[0] text args[1]: "==", "!=", "<", ">", "<=", ">=", "in", "not in"
  list,       // [args...]
  tuple,      // (args...)
  dict,       // {args[0]: args[1], ...}
};

struct Expr;
using ExprPtr = std::unique_ptr<Expr>;

struct Expr {
  ExprKind kind = ExprKind::literal;
  int line = 0;
  core::Value value;
  std::string text;
  bool negated = false;
  std::vector<ExprPtr> args;
  std::vector<std::pair<std::string, ExprPtr>> kwargs;
};

enum class NodeKind { text, output, if_, for_, set, include };

struct Node {
  NodeKind kind = NodeKind::text;
  int line = 0;
  std::string text;                  // text: the characters; include: the template name
  ExprPtr expr;                      // output, set: the value; for: the iterable
  std::vector<std::string> targets;  // for, set: the names bound
  std::vector<Node> body;            // for: the loop body
  // if: (condition, body) per branch; a null condition is the else branch.
  std::vector<std::pair<ExprPtr, std::vector<Node>>> branches;
};

struct ParsedTemplate {
  std::string name;
  std::vector<Node> nodes;
  std::vector<std::string> includes;  // every included name, in order of appearance
};

}  // namespace vennelcore::report::render
