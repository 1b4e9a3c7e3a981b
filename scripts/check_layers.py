#!/usr/bin/env python3
"""Fails on an include that runs against the order of the libraries.

The order: the platform areas in the order of the vd_platform(...) lines of CMakeLists.txt, then the
folders of the "layers" block of docs/architecture.md, one place per line. The "allow" block of the
same page lists the exceptions, each with its reason; an exception that matches no include fails too.

    scripts/check_layers.py [--root DIR]     check the tree (default: the repository)
    scripts/check_layers.py --self-test      check the checker on small trees of its own
"""
import argparse
import os
import re
import sys
import tempfile
import unittest

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".inl")
INCLUDE = re.compile(r'^\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>)')
PLATFORM_LINE = re.compile(r"^\s*vd_platform\(\s*([A-Za-z0-9_]+)", re.M)
# Folders that link everything and are not part of the order.
UNCHECKED = {"tests", "bench", "demo", "cmake", "docs", "scripts"}


class Order:
    def __init__(self, root):
        self.root = root
        self.rank = {}  # folder -> (rank, is_platform)
        self.allow = {}  # (file, target) -> reason
        self.errors = []
        self._read_platform(os.path.join(root, "CMakeLists.txt"))
        self._read_page(os.path.join(root, "docs", "architecture.md"))

    def _read_platform(self, path):
        with open(path, encoding="utf-8") as f:
            areas = PLATFORM_LINE.findall(f.read())
        if not areas:
            self.errors.append(f"{path}: no vd_platform(...) line")
        for i, area in enumerate(areas):
            self.rank["platform/" + area] = (i, True)
        self.platform_count = len(areas)

    def _blocks(self, text, kind):
        return re.findall(r"^```" + kind + r"\n(.*?)^```", text, re.M | re.S)

    def _read_page(self, path):
        with open(path, encoding="utf-8") as f:
            text = f.read()
        layers = self._blocks(text, "layers")
        if len(layers) != 1:
            self.errors.append(f"{path}: expected one ```layers block, found {len(layers)}")
            return
        for i, line in enumerate(l for l in layers[0].splitlines() if l.strip()):
            for folder in line.split():
                if folder in self.rank:
                    self.errors.append(f"{path}: {folder} is listed twice")
                self.rank[folder] = (self.platform_count + i, False)
        for block in self._blocks(text, "allow"):
            for line in block.splitlines():
                if not line.strip():
                    continue
                m = re.match(r"^\s*(\S+)\s*->\s*(\S+?)\s*:\s*(.*)$", line)
                if not m or not m.group(3).strip():
                    self.errors.append(f"{path}: allow entry without a reason: {line.strip()}")
                    continue
                self.allow[(m.group(1), m.group(2))] = m.group(3).strip()

    def folder_of(self, rel):
        parts = rel.split("/")
        if parts[0] == "platform" and len(parts) > 2:
            return "platform/" + parts[1]
        return parts[0] if len(parts) > 1 else None


def resolve(root, including, name, quoted=True):
    for base in ((os.path.dirname(including), "") if quoted else ("",)):
        rel = os.path.normpath(os.path.join(base, name))
        if not rel.startswith("..") and os.path.isfile(os.path.join(root, rel)):
            return rel.replace(os.sep, "/")
    return None


def source_files(root):
    for top in sorted(os.listdir(root)):
        if top.startswith(".") or top.startswith("build") or top in UNCHECKED:
            continue
        if not os.path.isdir(os.path.join(root, top)):
            continue
        for dirpath, dirnames, filenames in os.walk(os.path.join(root, top)):
            dirnames.sort()
            for name in sorted(filenames):
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.relpath(os.path.join(dirpath, name), root).replace(os.sep, "/")


def allowed(order, rel, target, used):
    folder = order.folder_of(target)
    for key in ((rel, target), (rel, folder)):
        if key in order.allow:
            used.add(key)
            return True
    return False


def check(root):
    """Returns the list of problems of the tree at root (empty when the order holds)."""
    order = Order(root)
    problems = list(order.errors)
    used = set()
    for rel in source_files(root):
        src = order.folder_of(rel)
        if src not in order.rank:
            if src and src.startswith("platform/"):
                problems.append(f"{rel}: platform area {src} has no vd_platform(...) line")
            elif src:
                problems.append(f"{rel}: folder {src} has no place in docs/architecture.md")
            continue
        src_rank, src_platform = order.rank[src]
        with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
            lines = f.readlines()
        for number, line in enumerate(lines, 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            target = resolve(root, rel, m.group(1) or m.group(2), quoted=m.group(1) is not None)
            if target is None:
                continue
            dst = order.folder_of(target)
            if dst == src:
                continue
            where = f"{rel}:{number}: includes {target}"
            if dst not in order.rank:
                why = "which is not part of the libraries"
            else:
                dst_rank, dst_platform = order.rank[dst]
                if src_platform and not dst_platform:
                    why = f"({dst}): a platform file never includes the system's own folders"
                elif dst_rank == src_rank:
                    why = f"({dst}) which sits beside {src}"
                elif dst_rank > src_rank:
                    why = f"({dst}) which comes after {src}"
                else:
                    continue
            if not allowed(order, rel, target, used):
                problems.append(f"{where} {why}")
    for key in sorted(set(order.allow) - used):
        problems.append(f"docs/architecture.md: allow entry {key[0]} -> {key[1]} matches no include")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    parser.add_argument("--self-test", action="store_true")
    args = parser.parse_args()
    if args.self_test:
        result = unittest.main(argv=[sys.argv[0]], exit=False, verbosity=1).result
        return 0 if result.wasSuccessful() else 1
    problems = check(os.path.abspath(args.root))
    for p in problems:
        print("[LayerOrder] " + p)
    return 1 if problems else 0


class CheckerTest(unittest.TestCase):
    PAGE = "```layers\nfoundation\ncontent\nnetwork script_host\nshell\n```\n\n```allow\n{allow}```\n"

    def tree(self, files, allow=""):
        d = tempfile.TemporaryDirectory()
        self.addCleanup(d.cleanup)
        files = dict(files)
        files.setdefault("CMakeLists.txt", "vd_platform(core x)\nvd_platform(ui vd_platform_core)\nvd_platform(lua)\n")
        files["docs/architecture.md"] = self.PAGE.format(allow=allow)
        for rel, text in files.items():
            path = os.path.join(d.name, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
        return d.name

    def test_includes_downwards_pass(self):
        root = self.tree({
            "platform/core/a.h": "",
            "platform/ui/b.h": '#include "platform/core/a.h"\n#include <vector>\n#include "lua.hpp"\n',
            "foundation/f.h": '#include "platform/ui/b.h"\n',
            "content/c.cpp": '#include "foundation/f.h"\n#include "c.h"\n',
            "content/c.h": "",
            "shell/s.cpp": '#include "content/c.h"\n  #  include "network/n.h"\n',
            "network/n.h": "",
        })
        self.assertEqual(check(root), [])

    def test_each_fault_is_found(self):
        cases = [
            ("upwards", {"foundation/f.cpp": '#include "content/c.h"\n', "content/c.h": ""}, "comes after foundation"),
            ("sideways", {"network/n.cpp": '#include "script_host/h.h"\n', "script_host/h.h": ""}, "sits beside"),
            ("platform upwards", {"platform/core/a.cpp": '#include "platform/ui/b.h"\n', "platform/ui/b.h": ""},
             "comes after platform/core"),
            ("platform into the system", {"platform/lua/l.cpp": '#include "foundation/f.h"\n', "foundation/f.h": ""},
             "never includes"),
            ("relative path", {"foundation/f.cpp": '#include "../shell/s.h"\n', "shell/s.h": ""}, "comes after"),
            ("angle brackets", {"foundation/f.cpp": '#include <shell/s.h>\n', "shell/s.h": ""}, "comes after"),
            ("not a library", {"content/c.cpp": '#include "tests/support/t.h"\n', "tests/support/t.h": ""},
             "not part of the libraries"),
            ("unknown folder", {"extra/e.cpp": ""}, "has no place"),
            ("unlisted platform area", {"platform/audio/a.cpp": ""}, "has no vd_platform"),
        ]
        for name, files, expected in cases:
            with self.subTest(name):
                problems = check(self.tree(files))
                self.assertEqual(len(problems), 1, problems)
                self.assertIn(expected, problems[0])

    def test_allow_entries(self):
        files = {"foundation/f.cpp": '#include "content/c.h"\n', "content/c.h": ""}
        self.assertEqual(check(self.tree(files, "foundation/f.cpp -> content/c.h: needs it\n")), [])
        self.assertEqual(check(self.tree(files, "foundation/f.cpp -> content: needs it\n")), [])
        # Another file of the same folder is not covered by the entry.
        more = dict(files, **{"foundation/g.cpp": '#include "content/c.h"\n'})
        self.assertEqual(len(check(self.tree(more, "foundation/f.cpp -> content/c.h: needs it\n"))), 1)
        stale = check(self.tree({"content/c.h": ""}, "foundation/f.cpp -> content/c.h: needs it\n"))
        self.assertEqual(len(stale), 1)
        self.assertIn("matches no include", stale[0])
        no_reason = check(self.tree(files, "foundation/f.cpp -> content/c.h:\n"))
        self.assertTrue(any("without a reason" in p for p in no_reason), no_reason)


if __name__ == "__main__":
    sys.exit(main())
