#!/usr/bin/env python3
"""Refuses a batch whose members could meet through their file-scope names.

A batch (cmake/VennelTargets.cmake) compiles several .cpp files as one
translation unit, so what one member declares for itself alone (in an
anonymous namespace, `static`, or a `const` variable at namespace scope), the
using-directives it writes at namespace scope and the macros it leaves
defined stay visible in the members after it. There such a name can hide or
overload a name the later member means, from a header or its own file, and
the build still succeeds with another function called. This check is
conservative: a later member must not even mention such a name.

  check-batch-names.py STAMP MEMBER.cpp...   members in batch order

Writes STAMP (when its text changes) if the batch is clean; otherwise prints each meeting (the
name, where it is declared, the member that sees it) and exits 1.
"""

import os
import re
import sys

KEYWORDS = {
    "alignas", "alignof", "auto", "bool", "break", "case", "catch", "char", "class", "const", "consteval",
    "constexpr", "constinit", "continue", "decltype", "default", "delete", "do", "double", "else", "enum",
    "explicit", "export", "extern", "false", "float", "for", "friend", "goto", "if", "inline", "int", "long",
    "mutable", "namespace", "new", "noexcept", "nullptr", "operator", "private", "protected", "public",
    "return", "short", "signed", "sizeof", "static", "static_assert", "struct", "switch", "template", "this",
    "thread_local", "throw", "true", "try", "typedef", "typeid", "typename", "union", "unsigned", "using",
    "virtual", "void", "volatile", "while", "requires", "concept", "co_await", "co_return", "co_yield",
}

TOKEN = re.compile(r"[A-Za-z_]\w*|::|->|>>|\d[\w.']*|\S")
RAW_STRING = re.compile(r'R"([^(\s]*)\((.*?)\)\1"', re.S)
STRING = re.compile(r'"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'')
COMMENT = re.compile(r"//[^\n]*|/\*.*?\*/", re.S)


def strip(text):
    """The code without comments and literals, and its macro lines apart."""
    out, defined = [], []

    def code_of(s):
        # Literals first (a "//" inside a string is no comment), keeping lines.
        s = RAW_STRING.sub(lambda m: '""' + "\n" * m.group(0).count("\n"), s)
        s = re.sub(r"//[^\n]*|/\*.*?\*/|" + STRING.pattern,
                   lambda m: ('""' if m.group(0)[0] in "\"'" else " ") + "\n" * m.group(0).count("\n"), s,
                   flags=re.S)
        return s

    text = code_of(text.replace("\\\n", " "))
    for line in text.split("\n"):
        d = re.match(r"\s*#\s*(define|undef)\s+(\w+)", line)
        if d:
            if d.group(1) == "define":
                defined.append(d.group(2))
            elif d.group(2) in defined:
                defined.remove(d.group(2))
            continue
        if re.match(r"\s*#", line):
            continue
        out.append(line)
    return "\n".join(out), defined


def skip_template_head(toks, i):
    """Index after `template <...>` heads and attributes starting at i."""
    while i < len(toks):
        if toks[i] == "template" and i + 1 < len(toks) and toks[i + 1] == "<":
            depth, i = 0, i + 1
            while i < len(toks):
                depth += {"<": 1, ">": -1, ">>": -2}.get(toks[i], 0)
                i += 1
                if depth <= 0:
                    break
        elif toks[i] == "[" and i + 1 < len(toks) and toks[i + 1] == "[":
            while i < len(toks) and not (toks[i] == "]" and i + 1 < len(toks) and toks[i + 1] == "]"):
                i += 1
            i += 2
        else:
            return i
    return i


def declared_name(stmt):
    """The name a namespace-scope declaration introduces, and whether it has
    internal linkage by its own words (static, or a const variable)."""
    i = skip_template_head(stmt, 0)
    s = stmt[i:]
    if not s:
        return None, False
    if s[0] in ("struct", "class", "union", "enum"):
        j = 1
        while j < len(s) and (s[j] in ("class", "struct") or s[j] == "["):
            j += 1
        names = [t for t in s[j:j + 2] if re.match(r"[A-Za-z_]\w*$", t) and t not in KEYWORDS]
        return (names[0] if names else None), False
    # Aliases and using-declarations give another name to an entity that
    # exists anyway; a later member that means another entity by it fails to
    # compile rather than quietly calling something else.
    if s[0] in ("using", "typedef", "static_assert", "extern", "friend", "namespace"):
        return None, False
    depth, prev, before = 0, None, None
    for j, t in enumerate(s):
        if t == "<" and prev is not None and re.match(r"[A-Za-z_]\w*$", prev):
            depth += 1
        elif t == ">" and depth:
            depth -= 1
        elif t == ">>" and depth:
            depth = max(0, depth - 2)
        elif depth == 0 and t in ("(", "=", "{", "[", ";"):
            before = j
            break
        prev = t
    if before is None or before == 0:
        return None, False
    name = s[before - 1]
    if not re.match(r"[A-Za-z_]\w*$", name) or name in KEYWORDS:
        return None, False
    if before == 1 and s[1] == "(" and re.match(r"[A-Z][A-Z0-9_]*$", name):
        return None, False  # a macro's use (TEST_F(...) {...}), not a declaration
    if before >= 2 and s[before - 2] in ("::", "operator", "~"):
        return None, False  # a member defined out of its class, an operator
    words = s[:before]
    internal = "static" in words or (("const" in words or "constexpr" in words) and "inline" not in words
                                     and s[before] != "(")
    return name, internal


class Member:
    def __init__(self, path):
        self.path = path
        with open(path, encoding="utf-8", errors="replace") as f:
            code, self.macros = strip(f.read())
        self.toks = TOKEN.findall(code)
        self.uses = set()
        for k, t in enumerate(self.toks):
            if re.match(r"[A-Za-z_]\w*$", t) and (k == 0 or self.toks[k - 1] not in (".", "->")):
                self.uses.add(t)
        self.names, self.directives = self.scan()
        self.nominated = nominated(self)
        # Names the member declares for itself anywhere (a local, a
        # parameter, a member): its uses of them mean its own.
        self.own = set(self.names)
        for k in range(1, len(self.toks) - 1):
            t, before, after = self.toks[k], self.toks[k - 1], self.toks[k + 1]
            if not re.match(r"[A-Za-z_]\w*$", t) or not (
                    before in (">", ">>", "&", "*", "&&", "auto") or
                    (re.match(r"[A-Za-z_]\w*$", before) and before not in KEYWORDS - {"auto"})):
                continue
            if after == "(":
                # `std::string upper(param);`: a variable, or a function the
                # member declares itself.
                depth, j = 0, k + 1
                while j < len(self.toks):
                    depth += {"(": 1, ")": -1}.get(self.toks[j], 0)
                    j += 1
                    if depth == 0:
                        break
                after = self.toks[j] if j < len(self.toks) else ";"
                if after in ("const", "noexcept", "override", "->"):
                    after = ";"
            if after in ("=", ";", ",", ")", "{", "[", ":"):
                self.own.add(t)

    def scan(self):
        """File-scope names and namespace-scope using-directives, each with
        the namespace path it is in."""
        names, directives = {}, set()
        self.scopes = {""}
        stack = []  # per open brace: a namespace name ("" anonymous) or None for any other block
        stmt = []
        toks = self.toks
        k = 0
        while k < len(toks):
            t = toks[k]
            at_ns = all(b is not None for b in stack)
            if t == "namespace" and at_ns:
                j = k + 1
                parts = []
                while j < len(toks) and toks[j] not in ("{", "=", ";"):
                    if toks[j] != "::" and toks[j] != "inline":
                        parts.append(toks[j])
                    j += 1
                if j < len(toks) and toks[j] == "{":
                    stack.extend(parts if parts else [""])
                    # `namespace a::b {` closes with one brace
                    if len(parts) > 1:
                        stack[-len(parts):] = ["::".join(parts)]
                    self.scopes.add("::".join(b for b in stack if b not in ("", "extern")))
                    k, stmt = j + 1, []
                    continue
            if t == "extern" and at_ns and k + 2 < len(toks) and toks[k + 1] == '""' and toks[k + 2] == "{":
                stack.append("extern")
                k, stmt = k + 3, []
                continue
            if t == "{" and at_ns and stmt.count("(") > stmt.count(")"):
                # A braced value inside parentheses (`int f(Args a = {}, int n)`)
                # belongs to the declaration, whose name came before it.
                depth = 0
                while k < len(toks):
                    depth += {"{": 1, "}": -1}.get(toks[k], 0)
                    stmt.append(toks[k])
                    k += 1
                    if depth == 0:
                        break
                continue
            if t == "{":
                if at_ns and stmt:
                    self.note(names, directives, stack, stmt)
                stack.append(None)
                stmt = [] if at_ns else stmt
            elif t == "}":
                if stack:
                    stack.pop()
                if all(b is not None for b in stack):
                    stmt = []
            elif t == ";":
                if at_ns:
                    if stmt:
                        self.note(names, directives, stack, stmt)
                    stmt = []
            elif at_ns:
                stmt.append(t)
            k += 1
        return names, directives

    def note(self, names, directives, stack, stmt):
        scope = "::".join(b for b in stack if b not in ("", "extern"))
        if stmt[:2] == ["using", "namespace"]:
            directives.add((scope, "".join(stmt[2:])))
            return
        name, internal = declared_name(stmt)
        if name and ("" in stack or internal):
            names.setdefault(name, set()).add((scope, " ".join(stmt)))


def nominated(later):
    """The namespaces the using-directives of `later` (anywhere in it) may
    name: `using namespace testing;` in `a::b` names `a::b::testing`,
    `a::testing` or `testing`."""
    out = set()
    toks = later.toks
    for k in range(len(toks) - 2):
        if toks[k] == "using" and toks[k + 1] == "namespace":
            j, parts = k + 2, []
            while j < len(toks) and toks[j] != ";":
                parts.append(toks[j])
                j += 1
            ns = "".join(parts).lstrip(":")
            for s in later.scopes:
                while s:
                    out.add(s + "::" + ns)
                    s = s.rpartition("::")[0]
            out.add(ns)
    return out


def sees(later, scope):
    """Whether code of `later` can find a name declared in namespace `scope`:
    from a namespace inside it, or through a using-directive of its own."""
    if any(s == scope or s.startswith(scope + "::") or not scope for s in later.scopes):
        return True
    return any(scope == n or scope.startswith(n + "::") for n in later.nominated)


def main(argv):
    if len(argv) < 3:
        print(__doc__)
        return 2
    stamp, paths = argv[1], argv[2:]
    members = [Member(p) for p in paths]
    meetings = []
    for a, first in enumerate(members):
        for later in members[a + 1:]:
            for name in sorted(first.names):
                if not any(sees(later, scope) for scope, _ in first.names[name]):
                    continue
                if name in later.names:
                    # Both declare it: an overload or a hidden name, unless
                    # the two are in namespaces apart, or the same text (a
                    # redefinition, which the compiler refuses).
                    mine = {scope for scope, _ in later.names[name]}
                    if first.names[name] <= later.names[name] or not any(
                            a == b or b.startswith(a + "::") or not a for a, _ in first.names[name] for b in mine):
                        continue
                elif name not in later.uses or name in later.own:
                    continue
                if True:
                    meetings.append(f"{name} (file scope in {first.path}) is also named in {later.path}")
            for scope, ns in sorted(d for d in first.directives
                                    if d[1] not in {n for _, n in later.directives} and sees(later, d[0])):
                meetings.append(f"using namespace {ns} (at namespace scope in {first.path}) also applies in "
                                f"{later.path}")
            for m in first.macros:
                if m in later.uses:
                    meetings.append(f"macro {m} (defined in {first.path}) is also named in {later.path}")
    if meetings:
        print("file-scope names meet inside one batch; give them names of their own file:")
        for m in meetings:
            print("  " + m)
        return 1
    # Rewritten only when the batch changes: the build re-reads the stamp's
    # time (restat), so a new version of this script re-checks every batch
    # without recompiling one.
    text = "\n".join(paths) + "\n"
    try:
        with open(stamp) as f:
            if f.read() == text:
                return 0
    except OSError:
        pass
    with open(stamp + ".tmp", "w") as f:
        f.write(text)
    os.replace(stamp + ".tmp", stamp)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
