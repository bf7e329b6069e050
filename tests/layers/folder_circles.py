#!/usr/bin/env python3
"""Keeps the folders of a source tree in the floors its README.md declares.

The tree's README.md holds one table, header `| folder | holds | may use | serves |`,
with a row per top-level folder; the third cell names, in backticks, the folders
that folder may use directly (`—` for none). The check reads the real edges:

  C++        #include "folder/..."
  TypeScript import ... from "...", import type ..., export ... from "...",
             import "...", import("...") with a relative path, resolved to the
             folder it lands in

and fails, naming file and line, on an edge the table does not declare, on a
folder with no row, on a row with no folder, on a name in "may use" that is no
row, and on a circle, be it among the declared edges or the real ones. A
declared edge no file uses is only reported: "may use" is a permission.

Files at the top of the tree (main.cpp, main.tsx) stand above every folder and
are not checked. On success it prints the floors, ground floor first.
"""
import re
import sys
from dataclasses import dataclass, field
from pathlib import Path

CPP_SUFFIXES = {".h", ".hpp", ".cpp", ".cc", ".inc"}
TS_SUFFIXES = {".ts", ".tsx", ".mts", ".js", ".jsx", ".mjs"}

CPP_INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]+"([^"/]+)/[^"]*"', re.MULTILINE)
# Each form with the module string in group "path". `from` closes both
# `import ... from` (type-only too) and `export ... from`; the statement may span
# lines, so the text is searched as a whole.
TS_IMPORTS = [
    re.compile(r'\bfrom\s*(?P<q>["\'])(?P<path>[^"\'\n]+)(?P=q)'),
    re.compile(r'^[ \t]*import\s*(?P<q>["\'])(?P<path>[^"\'\n]+)(?P=q)', re.MULTILINE),
    re.compile(r'\bimport\s*\(\s*(?P<q>["\'])(?P<path>[^"\'\n]+)(?P=q)'),
]
# Strings come first so that "//" or "/*" inside one starts no comment.
TS_COMMENT = re.compile(r'(?P<s>"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'|`(?:\\.|[^`\\])*`)'
                        r'|//[^\n]*|/\*.*?\*/', re.DOTALL)

HEADER = ["folder", "holds", "may use", "serves"]
NO_FOLDERS = {"", "—", "-", "–", "none"}
ROW_FOLDER = re.compile(r"^`([^`/]+)/?`$")
NAMED = re.compile(r"`([^`]+?)/?`")


@dataclass
class Row:
    line: int
    may_use: list = field(default_factory=list)


@dataclass
class Report:
    errors: list = field(default_factory=list)
    notes: list = field(default_factory=list)


def read_table(readme: Path, report: Report):
    """The rows of the tree's folder table, by folder name."""
    if not readme.is_file():
        report.errors.append(f"{readme}: no folder table (the file is missing)")
        return {}
    rows, in_table, seen_header = {}, False, False
    for number, line in enumerate(readme.read_text(encoding="utf-8").splitlines(), 1):
        stripped = line.strip()
        if not stripped.startswith("|"):
            in_table = False
            continue
        cells = [c.strip() for c in stripped.strip("|").split("|")]
        if [c.lower() for c in cells] == HEADER:
            if seen_header:
                report.errors.append(f"{readme.name}:{number}: a second folder table; keep one")
            in_table = seen_header = True
            continue
        if not in_table or all(set(c) <= set("-: ") for c in cells):
            continue  # another table, or the header's rule
        if len(cells) != 4:
            report.errors.append(f"{readme.name}:{number}: a folder row needs 4 cells, has {len(cells)}")
            continue
        folder = ROW_FOLDER.match(cells[0])
        if not folder:
            report.errors.append(f"{readme.name}:{number}: first cell {cells[0]!r} is not a `folder/`")
            continue
        name = folder.group(1)
        if name in rows:
            report.errors.append(f"{readme.name}:{number}: `{name}/` has a row already at line {rows[name].line}")
            continue
        uses = cells[2]
        if uses.lower().startswith("may use:"):
            uses = uses[len("may use:"):].strip()
        rows[name] = Row(number, [] if uses.lower() in NO_FOLDERS else NAMED.findall(uses))
    if not seen_header:
        report.errors.append(f"{readme}: no table with the header | {' | '.join(HEADER)} |")
    return rows


def line_of(text: str, offset: int) -> int:
    return text.count("\n", 0, offset) + 1


def blank_comments(text: str) -> str:
    """The text with comments turned to spaces, newlines kept, so offsets still count lines."""
    return TS_COMMENT.sub(lambda m: m.group(0) if m.group("s") else re.sub(r"[^\n]", " ", m.group(0)), text)


def ts_targets(text: str):
    """(line, module path) for every relative import, export-from and import() in a TS file."""
    text = blank_comments(text)
    found = {}
    for pattern in TS_IMPORTS:
        for match in pattern.finditer(text):
            path = match.group("path")
            if path.startswith("."):
                found.setdefault(match.start("path"), path)
    return [(line_of(text, offset), path) for offset, path in sorted(found.items())]


def real_edges(tree: Path, folders):
    """Every use of one folder by another: (owner, target, "file:line")."""
    tree = tree.resolve()
    edges = []
    for path in sorted(tree.rglob("*")):
        if not path.is_file() or path.suffix not in CPP_SUFFIXES | TS_SUFFIXES:
            continue
        rel = path.relative_to(tree)
        if len(rel.parts) < 2:
            continue  # the top of the tree stands above every folder
        owner = rel.parts[0]
        text = path.read_text(encoding="utf-8", errors="replace")
        if path.suffix in CPP_SUFFIXES:
            for match in CPP_INCLUDE.finditer(text):
                target = match.group(1)
                if target in folders and target != owner:
                    edges.append((owner, target, f"{rel}:{line_of(text, match.start(1))}"))
            continue
        for number, module in ts_targets(text):
            resolved = Path(*_normalise((path.parent / module).relative_to(tree).parts))
            if not resolved.parts or resolved.parts[0] == "..":
                continue  # build scripts a test reads are no folder of the tree
            if len(resolved.parts) == 1:
                target = "(top of the tree)"
            else:
                target = resolved.parts[0]
            if target != owner:
                edges.append((owner, target, f"{rel}:{number}"))
    return edges


def _normalise(parts):
    out = []
    for part in parts:
        if part == "." or part == "":
            continue
        if part == ".." and out and out[-1] != "..":
            out.pop()
        else:
            out.append(part)
    return out


def shown(target: str) -> str:
    return target if target.startswith("(") else f"{target}/"


def strongly_connected(graph):
    index, low, stack, on_stack, groups = {}, {}, [], set(), []
    counter = [0]

    def visit(node):
        index[node] = low[node] = counter[0]
        counter[0] += 1
        stack.append(node)
        on_stack.add(node)
        for nxt in sorted(graph.get(node, ())):
            if nxt not in index:
                visit(nxt)
                low[node] = min(low[node], low[nxt])
            elif nxt in on_stack:
                low[node] = min(low[node], index[nxt])
        if low[node] == index[node]:
            group = []
            while True:
                top = stack.pop()
                on_stack.discard(top)
                group.append(top)
                if top == node:
                    break
            groups.append(group)

    sys.setrecursionlimit(10000)
    for node in sorted(graph):
        if node not in index:
            visit(node)
    return [g for g in groups if len(g) > 1]


def circle_in(group, graph):
    """One shortest circle through the group's first folder, as a list of folders."""
    members = set(group)
    start = sorted(group)[0]
    paths, frontier = {start: [start]}, [start]
    while frontier:
        nxt_frontier = []
        for node in frontier:
            for nxt in sorted(graph.get(node, ())):
                if nxt not in members:
                    continue
                if nxt == start:
                    return paths[node] + [start]
                if nxt not in paths:
                    paths[nxt] = paths[node] + [nxt]
                    nxt_frontier.append(nxt)
        frontier = nxt_frontier
    return [start, start]


def floors(graph):
    placed, order = set(), []
    while len(placed) < len(graph):
        level = sorted(f for f in graph if f not in placed and set(graph[f]) <= placed)
        if not level:
            break
        order.append(level)
        placed.update(level)
    return order


def check(tree: Path):
    """The tree's report and its declared edges."""
    report = Report()
    readme = tree / "README.md"
    rows = read_table(readme, report)
    folders = sorted(p.name for p in tree.iterdir() if p.is_dir())

    for name in folders:
        if name not in rows:
            report.errors.append(f"{name}/: folder without a row in {readme.name}")
    for name, row in sorted(rows.items()):
        if name not in folders:
            report.errors.append(f"{readme.name}:{row.line}: row `{name}/` names no folder")
        for used in row.may_use:
            if used not in rows:
                report.errors.append(f"{readme.name}:{row.line}: `{name}/` may use `{used}/`, which has no row")
            elif used == name:
                report.errors.append(f"{readme.name}:{row.line}: `{name}/` names itself in may use")

    declared = {name: {u for u in row.may_use if u in rows and u != name} for name, row in rows.items()}
    for group in strongly_connected(declared):
        circle = circle_in(group, declared)
        report.errors.append(f"{readme.name}: declared circle: " + " -> ".join(circle))

    real, used = {}, set()
    for owner, target, where in real_edges(tree, set(folders)):
        real.setdefault(owner, {}).setdefault(target, where)
        if owner not in rows:
            continue  # reported once above as a folder without a row
        if target in declared[owner]:
            used.add((owner, target))
        else:
            report.errors.append(f"{where}: {owner}/ uses {shown(target)}, which its row does not declare")
    for group in strongly_connected(real):
        circle = circle_in(group, real)
        report.errors.append("folder circle: " + " -> ".join(circle))
        for a, b in zip(circle, circle[1:]):
            report.errors.append(f"  {a} -> {b}: {real[a][b]}")

    for name in sorted(declared):
        for target in sorted(declared[name] - {t for o, t in used if o == name}):
            report.notes.append(f"{readme.name}:{rows[name].line}: `{name}/` may use `{target}/` but no file does")
    return report, declared


def main(argv):
    trees = [Path(a) for a in argv[1:]] or [Path(__file__).resolve().parents[2] / "src"]
    failed = False
    for tree in trees:
        report, declared = check(tree)
        for note in report.notes:
            print(f"{tree}: note: {note}")
        if report.errors:
            failed = True
            for error in report.errors:
                print(f"{tree}: {error}")
            continue
        print(f"{tree}: every edge declared, no circle; floors, ground floor first:")
        for number, level in enumerate(floors(declared)):
            print(f"  {number}: {' '.join(level)}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
