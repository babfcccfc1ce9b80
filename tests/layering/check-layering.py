#!/usr/bin/env python3
"""Fails on an include that runs against the house's layering, or on any include cycle.

The folders, from the bottom up: base (what the engine and the presets share), engine,
presets, ui (geometry and style), controls, editor. A folder may include its own files and
those of folders below it, except where the roles need otherwise: the processor owns the
preset manager (engine includes presets), and the preset bar reaches the processor (presets
includes engine). What stays forbidden everywhere: base including any of the others, the
engine including the editor or the controls, the controls including the editor, and any
cycle between files.
usage: check-layering.py SOURCE_DIR
"""
import os
import re
import sys

FOLDERS = ["base", "engine", "presets", "ui", "controls", "editor"]
FORBIDDEN = {
    "base": {"engine", "presets", "ui", "controls", "editor"},
    "engine": {"ui", "controls", "editor"},
    "ui": {"engine", "presets", "controls", "editor"},
    "controls": {"editor"},
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def sources(root):
    for folder in FOLDERS:
        top = os.path.join(root, folder)
        for dirpath, _, files in os.walk(top):
            for name in sorted(files):
                if name.endswith((".h", ".cpp")):
                    yield os.path.relpath(os.path.join(dirpath, name), root)


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else "."
    graph = {}
    problems = []
    for path in sources(root):
        with open(os.path.join(root, path), encoding="utf-8") as f:
            text = f.read()
        folder = path.split(os.sep)[0]
        targets = []
        for included in INCLUDE.findall(text):
            target_folder = included.split("/")[0]
            if target_folder not in FOLDERS:
                continue
            if target_folder in FORBIDDEN.get(folder, set()):
                problems.append(f"{path}: includes {included} ({folder}/ must not include {target_folder}/)")
            targets.append(os.path.normpath(included))
        graph[os.path.normpath(path)] = targets

    # A header and its own .cpp are one unit; cycles are looked for between headers.
    state = {}
    stack = []

    def visit(node):
        state[node] = "open"
        stack.append(node)
        for target in graph.get(node, []):
            if state.get(target) == "open":
                cycle = stack[stack.index(target):] + [target]
                problems.append("include cycle: " + " -> ".join(cycle))
            elif target not in state:
                visit(target)
        stack.pop()
        state[node] = "done"

    for node in sorted(graph):
        if node not in state:
            visit(node)

    for problem in problems:
        print(problem)
    print(f"{len(graph)} files checked, {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
