#!/usr/bin/env python3
"""Refuses an include that the link graph does not allow.

Every library exports the whole of src/ as its include path, so `#include "player/X.h"` from a
library that never links `player` still compiles, and the layers drift without anyone noticing.
This reads the graph that CMake writes at configure time (cmake/layers.cmake) and the quoted
includes of every source and header of the project, and fails when:

- a file of target T includes a header of library L while T does not link L, directly or
  through the libraries it links (the message names the file, the include and the missing link);
- the project's libraries link each other in a cycle;
- a folder of src/ holds the sources of more than one library;
- a file of src/ includes a GL, GLFW, OpenAL, curl, Asio, Beast or emscripten header, other than
  a backend (a file named backend_* or *_backend.*, or the one that compiles Asio and Beast).

Usage: check_layers.py GRAPH_FILE SOURCE_ROOT
"""
import os
import re
import sys
from collections import defaultdict

HEADER_EXT = (".h", ".hpp", ".inl")
SOURCE_EXT = (".c", ".cc", ".cpp") + HEADER_EXT
INCLUDE_RE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
BACKEND_HEADER_RE = re.compile(
    r'^\s*#\s*include\s+<((?:GL|GLES\d*|GLFW|AL|curl|epoxy)/[^>]*|boost/(?:asio|beast)[^>]*|emscripten[^>]*)>', re.M)
BACKEND_FILE_RE = re.compile(r'(^backend_|_backend\.)')
ASIO_FOLDER = os.path.join("src", "platform", "asio")


class Target:
    def __init__(self, name):
        self.name = name
        self.dir = ""
        self.sources = []
        self.includes = []
        self.links = []
        self.is_library = False


def read_graph(path):
    targets = {}
    current = None
    with open(path, encoding="utf-8") as f:
        for raw in f:
            line = raw.rstrip("\n")
            if not line:
                continue
            key, _, value = line.partition(" ")
            if key == "target":
                current = targets.setdefault(value, Target(value))
            elif current is None:
                raise SystemExit(f"check_layers: {path}: '{line}' before any target line")
            elif key == "type":
                current.is_library = value != "EXECUTABLE"
            elif key == "dir":
                current.dir = value
            elif key == "source" and value:
                p = value if os.path.isabs(value) else os.path.join(current.dir, value)
                current.sources.append(os.path.normpath(p))
            elif key == "include" and value:
                current.includes.append(os.path.normpath(value))
            elif key == "link":
                current.links.append(value)
    return targets


def inside(path, root):
    return os.path.commonpath([path, root]) == root


def owners_of_headers(targets, root):
    """Maps a header path to the set of targets it belongs to.

    A header listed among a target's sources belongs to it; otherwise a header belongs to the
    target that compiles the file of the same name beside it (x.h and x.cpp); otherwise, outside
    tests/, to the targets whose sources lie in its folder."""
    tests = os.path.join(root, "tests")

    def in_tests(path):
        return inside(path, tests)

    listed = defaultdict(set)
    by_stem = defaultdict(set)
    by_dir = defaultdict(set)
    for t in targets.values():
        for s in t.sources:
            listed[s].add(t.name)
            by_stem[os.path.splitext(s)[0]].add(t.name)
            by_dir[os.path.dirname(s)].add(t.name)

    cache = {}

    def owners(header):
        if header not in cache:
            stem = os.path.splitext(header)[0]
            found = listed.get(header) or by_stem.get(stem)
            if not found:
                if any(os.path.isfile(stem + ext) for ext in (".c", ".cc", ".cpp")):
                    found = set()  # its source is built only in another configuration (the browser's)
                elif in_tests(header):
                    found = set()  # a test fixture of headers alone: any test may use it
                else:
                    found = by_dir.get(os.path.dirname(header)) or set()
            cache[header] = found
        return cache[header]

    return owners


def closure(targets):
    """Every target each target links, directly or through others (a breadth-first walk per
    target, so a cycle elsewhere cannot leave a set short)."""
    reach = {}
    for name in targets:
        seen = {name}
        todo = [name]
        while todo:
            for dep in targets[todo.pop()].links:
                if dep in targets and dep not in seen:
                    seen.add(dep)
                    todo.append(dep)
        reach[name] = seen
    return reach


def find_cycle(targets):
    libraries = {n for n, t in targets.items() if t.is_library}
    state = {}
    path = []

    def dfs(n):
        state[n] = 1
        path.append(n)
        for dep in targets[n].links:
            if dep not in libraries:
                continue
            if state.get(dep) == 1:
                return path[path.index(dep):] + [dep]
            if dep not in state:
                found = dfs(dep)
                if found:
                    return found
        path.pop()
        state[n] = 2
        return None

    for n in sorted(libraries):
        if n not in state:
            found = dfs(n)
            if found:
                return found
    return None


def resolve(include, including_file, search, root):
    for base in [os.path.dirname(including_file)] + search:
        candidate = os.path.normpath(os.path.join(base, include))
        if os.path.isfile(candidate):
            return candidate if inside(candidate, root) else None
    return None


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    graph_path, root = argv[1], os.path.realpath(argv[2])
    try:
        targets = read_graph(graph_path)
    except OSError as e:
        print(f"check_layers: cannot read the link graph {graph_path}: {e.strerror}", file=sys.stderr)
        return 2
    if not targets:
        print(f"check_layers: {graph_path} names no targets; configure the build again", file=sys.stderr)
        return 2
    # Only this project's own files take part; generated files in the build folder do not.
    for t in targets.values():
        t.sources = [s for s in t.sources if inside(s, root) and s.endswith(SOURCE_EXT)]
        t.includes = list(dict.fromkeys(i for i in t.includes if inside(i, root)))

    owners = owners_of_headers(targets, root)
    reach = closure(targets)
    problems = []

    # The files each target answers for: its sources, and headers that belong to it alone or
    # with its neighbours in the folder.
    files = defaultdict(set)
    for t in targets.values():
        for s in t.sources:
            files[s].add(t.name)
    for dirpath, dirnames, names in os.walk(root):
        if dirpath == root:  # the build folders and node_modules hold no header of ours
            dirnames[:] = [d for d in dirnames if d in ("src", "app", "server", "tests", "bench", "fuzz")]
            continue
        dirnames[:] = [d for d in dirnames if d != "node_modules"]
        for n in names:
            p = os.path.join(dirpath, n)
            if n.endswith(HEADER_EXT) and p not in files:
                files[p] = set(owners(p))

    for path in sorted(files):
        users = files[path]
        if not users:
            continue
        try:
            with open(path, encoding="utf-8", errors="replace") as f:
                text = f.read()
        except OSError as e:
            problems.append(f"{os.path.relpath(path, root)}: cannot read: {e.strerror}")
            continue
        rel = os.path.relpath(path, root)
        if (rel.startswith("src" + os.sep) and not BACKEND_FILE_RE.search(os.path.basename(path))
                and os.path.dirname(rel) != ASIO_FOLDER):
            for m in BACKEND_HEADER_RE.finditer(text):
                line = text.count("\n", 0, m.start()) + 1
                problems.append(f"{rel}:{line}: #include <{m.group(1)}> is a backend's header; the game and the "
                                f"platform reach it only through a backend file (backend_*.cpp) behind an interface")
        for m in INCLUDE_RE.finditer(text):
            include = m.group(1)
            line = text.count("\n", 0, m.start()) + 1
            allowed_somewhere = False
            missing = None
            for user in sorted(users):
                target = resolve(include, path, targets[user].includes, root)
                if target is None:
                    allowed_somewhere = True  # outside the project, or not found: the compiler says so
                    break
                owning = owners(target)
                if not owning or owning & reach[user]:
                    allowed_somewhere = True
                    break
                missing = (user, sorted(owning))
            if not allowed_somewhere and missing:
                user, owning = missing
                problems.append(
                    f"{os.path.relpath(path, root)}:{line}: #include \"{include}\" belongs to "
                    f"{' or '.join(owning)}, which {user} does not link "
                    f"(add it to {user}'s links, or drop the include)")

    libraries = {n for n, t in targets.items() if t.is_library}
    cycle = find_cycle(targets)
    if cycle:
        problems.append("libraries link each other in a cycle: " + " -> ".join(cycle))

    src = os.path.join(root, "src")
    per_folder = defaultdict(set)
    for t in targets.values():
        if t.name not in libraries:
            continue
        for s in t.sources:
            if inside(s, src):
                per_folder[os.path.dirname(s)].add(t.name)
    for folder, names in sorted(per_folder.items()):
        if len(names) > 1:
            problems.append(f"{os.path.relpath(folder, root)}/ holds the sources of several libraries: "
                            f"{', '.join(sorted(names))} (give each its own folder)")

    for p in problems:
        print(p)
    if problems:
        print(f"check_layers: {len(problems)} problem(s)")
        return 1
    print(f"check_layers: {len(files)} files of {len(targets)} targets follow the link graph")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
