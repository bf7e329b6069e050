#!/usr/bin/env python3
"""Fails when two folders of src/ reach each other through #include lines.

Every `#include "folder/..."` in a file under src/<a>/ is an edge a -> folder.
A folder circle (a reaches b and b reaches a, directly or round a longer
path) is printed with the include line behind each step. Without circles it
prints the floors, ground floor first.
"""
import re
import sys
from pathlib import Path

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"/]+)/[^"]+"')


def folder_edges(src: Path):
    folders = {p.name for p in src.iterdir() if p.is_dir()}
    edges = {f: {} for f in folders}
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".hpp", ".cpp", ".cc", ".inc") or not path.is_file():
            continue
        rel = path.relative_to(src)
        if len(rel.parts) < 2:
            continue  # main.cpp sits above every folder
        owner = rel.parts[0]
        for number, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            target = match.group(1)
            if target in folders and target != owner:
                edges[owner].setdefault(target, f"{rel}:{number}")
    return edges


def strongly_connected(edges):
    index, low, stack, on_stack, groups = {}, {}, [], set(), []
    counter = [0]

    def visit(node):
        index[node] = low[node] = counter[0]
        counter[0] += 1
        stack.append(node)
        on_stack.add(node)
        for nxt in edges[node]:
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
    for node in sorted(edges):
        if node not in index:
            visit(node)
    return groups


def circle_in(group, edges):
    """One shortest circle through the group's first folder, as a list of folders."""
    members = set(group)
    start = sorted(group)[0]
    paths = {start: [start]}
    frontier = [start]
    while frontier:
        nxt_frontier = []
        for node in frontier:
            for nxt in sorted(edges[node]):
                if nxt not in members:
                    continue
                if nxt == start:
                    return paths[node] + [start]
                if nxt not in paths:
                    paths[nxt] = paths[node] + [nxt]
                    nxt_frontier.append(nxt)
        frontier = nxt_frontier
    return [start, start]


def floors(edges):
    placed, order = set(), []
    while len(placed) < len(edges):
        level = sorted(f for f in edges if f not in placed and set(edges[f]) <= placed)
        order.append(level)
        placed.update(level)
    return order


def main(argv):
    src = Path(argv[1]) if len(argv) > 1 else Path(__file__).resolve().parents[2] / "src"
    edges = folder_edges(src)
    circles = [g for g in strongly_connected(edges) if len(g) > 1]
    if circles:
        for group in circles:
            circle = circle_in(group, edges)
            print("folder circle: " + " -> ".join(circle))
            for a, b in zip(circle, circle[1:]):
                print(f"  {a} -> {b}: {edges[a][b]}")
        return 1
    print("no folder circles; floors, ground floor first:")
    for number, level in enumerate(floors(edges)):
        print(f"  {number}: {' '.join(level)}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
