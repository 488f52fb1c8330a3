#!/usr/bin/env python3
"""The layer check on small made-up source trees: what it must refuse, with
the file and the include named, and what it must let through."""
import pathlib
import subprocess
import sys
import tempfile
import unittest

CHECK = pathlib.Path(__file__).resolve().parents[2] / ".ci" / "check-layers"


def run_check(files):
    with tempfile.TemporaryDirectory(prefix="tovik-layers-") as root:
        src = pathlib.Path(root) / "src"
        for name, text in files.items():
            path = src / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text, encoding="utf-8")
        done = subprocess.run([sys.executable, str(CHECK), str(src)], capture_output=True, text=True)
        return done.returncode, done.stdout


def include(*names):
    return "".join(f'#include "{n}"\n' if not n.startswith("<") else f"#include {n}\n" for n in names)


class LayerCheck(unittest.TestCase):
    def test_refusals_name_the_file_and_the_include(self):
        cases = [
            ("a feature including one after it in the order",
             {"identity/a.cpp": include("sync/b.hpp"), "sync/b.hpp": ""},
             ['identity/a.cpp:1: "sync/b.hpp"']),
            ("features beside each other in a loop",
             {"history/a.hpp": include("clone/b.hpp"), "clone/b.hpp": "", "clone/c.cpp": include("history/a.hpp")},
             ['history/a.hpp:1: "clone/b.hpp": closes a loop', 'clone/c.cpp:1: "history/a.hpp": closes a loop']),
            ("files in a loop",
             {"git/a.hpp": include("git/b.hpp"), "git/b.hpp": "\n" + include("git/a.hpp")},
             ['git/a.hpp:1: "git/b.hpp": closes a loop', 'git/b.hpp:2: "git/a.hpp": closes a loop']),
            ("a lower layer including a feature",
             {"git/a.cpp": include("sync/b.hpp"), "sync/b.hpp": ""},
             ['git/a.cpp:1: "sync/b.hpp": git/ must not include sync/']),
            ("system headers outside the platform layer",
             {"app/a.cpp": include("<vector>", "<windows.h>"), "window/b.cpp": include("<sys/stat.h>"),
              "identity/c.cpp": include("<unistd.h>")},
             ["app/a.cpp:2: <windows.h>", "window/b.cpp:1: <sys/stat.h>", "identity/c.cpp:1: <unistd.h>"]),
        ]
        for what, files, wanted in cases:
            with self.subTest(what):
                code, out = run_check(files)
                self.assertNotEqual(code, 0, out)
                for line in wanted:
                    self.assertIn(line, out)

    def test_what_the_order_allows_passes(self):
        code, out = run_check({
            "sync/a.cpp": include("branches/b.hpp", "identity/c.hpp", "git/d.hpp"),
            "branches/b.hpp": include("history/e.hpp"),
            "history/e.hpp": include("clone/f.hpp"),  # beside, one way only
            "clone/f.hpp": include("identity/c.hpp"),
            "identity/c.hpp": include("<optional>", "<fmt/format.h>", "util/g.hpp"),
            "git/d.hpp": "",
            "util/g.hpp": "",
            "ui/h.cpp": include("<imgui.h>", "<imgui_internal.h>", "<GLFW/glfw3.h>"),
            "platform/posix/i.cpp": include("<unistd.h>", "<sys/wait.h>"),
            "platform/win32/j.cpp": include("<windows.h>"),
            "window/x11/k.cpp": include("<X11/Xlib.h>"),
            "window/win32/l.cpp": include("<windows.h>", "<GLFW/glfw3native.h>"),
        })
        self.assertEqual((code, out), (0, ""))


if __name__ == "__main__":
    unittest.main()
