#!/usr/bin/env python3
"""Fails when the operator's guide does not explain a host-log line.

Finds every host-log call of src/, at the error level (6) and at the
progress level (8), and collects the fixed texts its line is built from: the literals in the call,
and those of the locals, helpers, table members and parameters that the
line's text comes through. Each fixed text that holds a letter must appear
verbatim in the guide's section on host-log lines of its level. A line whose text
comes through a name the script cannot follow fails too, so that a new line
is never skipped unnoticed.

Usage: check_operator_guide.py SOURCE_DIR
"""
import pathlib
import re
import sys

SECTIONS = {
    "error": ("## Error lines in the host log", ("kHostLogError", "6")),
    "progress": ("## Progress lines in the host log", ("kHostLogProgress", "8")),
}

# Parts of a line that are not fixed texts: inner messages, numbers, paths.
VARIABLE_PARTS = {
    "Config.ARPort",
    "Config.ARIP",
    "stale.Count",
    "stale.RecordsLearned",
    "sender_id",
    "func_no",
    "request->FuncNo",
    "e.what",
    "CurrentErrorMessage",
    "std::to_string",
    "thread_no_",
    "first_handled",
    "last_handled",
    "next_read",
    "file_.FileName",
    "file.FileName",
    "path",
    "step",
    "n",
    "dropped_reason_",
    "cap",
    "request->SenderId",
    "TuxedoClientOnPathOnly",
    "platform::HostExecutableDir",
    "from",
    "first",
}

LITERAL = re.compile(r'(?:GBK\(\s*)?"((?:[^"\\]|\\.)*)"\s*\)?')
NAME = re.compile(r"[A-Za-z_]\w*(?:(?:\.|->|::)[A-Za-z_]\w*)*(\s*\()?")
DIRECTIVE = re.compile(r"%[-+ 0#]*\d*(?:\.\d+)?[a-zA-Z]")
FUNCTION_HEAD = re.compile(r"\n[A-Za-z_][\w:<>&*, ]*?\b([A-Za-z_]\w*)\(([^;{}()]*)\)\s*(?:const\s*)?\{")


class Unresolved(Exception):
    pass


def balanced(text, open_at):
    """The text between the bracket at open_at and its partner."""
    pairs = {"(": ")", "{": "}"}
    opening, closing = text[open_at], pairs[text[open_at]]
    depth, i = 0, open_at
    while i < len(text):
        c = text[i]
        if c == '"':
            i += 1
            while text[i] != '"':
                i += 2 if text[i] == "\\" else 1
        elif c == opening:
            depth += 1
        elif c == closing:
            depth -= 1
            if depth == 0:
                return text[open_at + 1 : i]
        i += 1
    raise ValueError("unbalanced bracket")


def split_arguments(args):
    parts, depth, start, i = [], 0, 0, 0
    while i < len(args):
        c = args[i]
        if c == '"':
            i += 1
            while args[i] != '"':
                i += 2 if args[i] == "\\" else 1
        elif c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
        elif c == "," and depth == 0:
            parts.append(args[start:i])
            start = i + 1
        i += 1
    parts.append(args[start:])
    return [p.strip() for p in parts]


class Sources:
    def __init__(self, root):
        self.files = {
            p: p.read_text(encoding="utf-8")
            for p in sorted((root / "src").rglob("*"))
            if p.suffix in (".cpp", ".h")
        }

    def enclosing_function(self, text, pos):
        heads = [m for m in FUNCTION_HEAD.finditer(text, 0, pos)]
        return heads[-1] if heads else None

    def texts(self, expr, path, pos, depth=0):
        """The fixed texts of an expression found at pos in path."""
        if depth > 8:
            raise Unresolved(f"{expr!r} goes through too many names")
        text = self.files[path]
        found = [m.group(1) for m in LITERAL.finditer(expr)]
        rest = LITERAL.sub(" ", expr)
        for m in NAME.finditer(rest):
            name, call = m.group(0).rstrip("( \t"), bool(m.group(1))
            if name in VARIABLE_PARTS or name in ("GBK", "fmt::sprintf", "std::string"):
                continue
            found += self.resolve(name, call, path, pos, depth)
        return found

    def resolve(self, name, call, path, pos, depth):
        text = self.files[path]
        head = self.enclosing_function(text, pos)
        body_start = head.end() if head else 0
        short = re.split(r"\.|->|::", name)[-1]
        if call:
            # A helper of the same file that returns the text.
            m = re.search(r"std::string&?\s+" + re.escape(short) + r"\s*\([^;{]*\)\s*\{", text)
            if m:
                body = balanced(text, m.end() - 1)
                return [t for r in re.findall(r"return\s+([^;]*);", body)
                        for t in self.texts(r, path, m.end(), depth + 1)]
            raise Unresolved(f"the helper {name}() of {path.name}")
        if name != short:
            # A member of a table: its designated initialisers anywhere in src/.
            values = []
            for other, other_text in self.files.items():
                for m in re.finditer(r"\n\s*\." + re.escape(short) + r"\s*=\s*([^\n]*?),?\n", other_text):
                    values += self.texts(m.group(1), other, m.start(), depth + 1)
            if values:
                return values
            raise Unresolved(f"the member {name} used in {path.name}")
        # A local of the enclosing function: its initialiser and assignments.
        scope = text[body_start:pos]
        values, seen = [], False
        for m in re.finditer(r"\b" + re.escape(name) + r"\s*=(?!=)\s*([^;]*);", scope):
            seen = True
            values += self.texts(m.group(1), path, body_start + m.start(), depth + 1)
        if seen or re.search(r"std::string\s+" + re.escape(name) + r"\s*;", scope):
            return values
        # A parameter: the argument at its place in every call of the function.
        if head:
            params = split_arguments(head.group(2))
            index = next((i for i, p in enumerate(params)
                          if re.search(r"\b" + re.escape(name) + r"$", p)), None)
            if index is not None:
                values, calls = [], 0
                call_re = re.compile(r"\b" + re.escape(head.group(1)) + r"\s*\(")
                for other, other_text in self.files.items():
                    for m in call_re.finditer(other_text):
                        args = split_arguments(balanced(other_text, m.end() - 1))
                        if len(args) != len(params) or args[index] == params[index]:
                            continue  # a declaration or the definition
                        calls += 1
                        values += self.texts(args[index], other, m.start(), depth + 1)
                if calls:
                    return values
        raise Unresolved(f"the name {name} in {path.name}")

    def lines(self, levels):
        """(place, fixed texts) of every host-log call that can write at one of `levels`."""
        lines = []
        for path, text in self.files.items():
            for m in re.finditer(r"\bHostLog\s*\(", text):
                args = split_arguments(balanced(text, m.end() - 1))
                if len(args) < 2 or not any(level in args[0] for level in levels[:1]) and \
                        args[0] != levels[1]:
                    continue
                place = f"{path.relative_to(path.parents[2])}:{text.count(chr(10), 0, m.start()) + 1}"
                lines.append((place, self.texts(", ".join(args[1:]), path, m.start())))
        return lines


def fixed_pieces(texts):
    pieces = []
    for t in texts:
        for piece in DIRECTIVE.split(t):
            piece = piece.strip()
            if re.search(r"[A-Za-z\u4e00-\u9fff]", piece):
                pieces.append(piece)
    return pieces


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    root = pathlib.Path(sys.argv[1])
    guide = (root / "docs" / "operators.md").read_text(encoding="utf-8")
    sources = Sources(root)
    failed = False
    for kind, (heading, levels) in SECTIONS.items():
        if heading not in guide:
            print(f"docs/operators.md has no section {heading!r}", file=sys.stderr)
            return 1
        section = guide.split(heading, 1)[1].split("\n## ", 1)[0]
        try:
            lines = sources.lines(levels)
        except Unresolved as e:
            print(f"cannot tell the fixed text of a host-log {kind} line: {e}", file=sys.stderr)
            return 1
        if not lines:
            print(f"no host-log {kind} line found in src/: the search is out of date",
                  file=sys.stderr)
            return 1
        missing = [(place, piece) for place, texts in lines for piece in fixed_pieces(texts)
                   if piece not in section]
        for place, piece in missing:
            print(f"{place}: the guide's {heading!r} does not show {piece!r}", file=sys.stderr)
        print(f"{len(lines)} host-log {kind} lines, {len(missing)} texts missing from the guide")
        failed |= bool(missing)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
