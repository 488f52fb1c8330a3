#!/usr/bin/env python3
"""scripts/tovik.sh in a copy of the scripts folder, with stand-ins for the
programs it starts (cmake, ctest, apt-get, the Windows toolkit's and git's
builds, the wine suite): a failed build of the toolkit or of the Windows git
stops it before anything is built on it."""
import os
import pathlib
import shutil
import subprocess
import tempfile
import textwrap
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
LOCKED = "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 4242 (apt-get)"

# Each stand-in writes its name and arguments to $CALLS. A cache build fails
# from its call number <NAME>_FAILS_AT on, with an apt complaint;
# apt-get update finds the lists locked for its first APT_LOCKED calls.
STAND_INS = {
    "scripts/mingw-toolkit.sh": ("TOOLKIT", "toolkit"),
    "scripts/mingw-git.sh": ("GIT", "git"),
}
RECORD = 'echo "${0##*/} $* ${TOVIK_MINGW_TOOLKIT:+toolkit=$TOVIK_MINGW_TOOLKIT}' \
    '${TOVIK_WINDOWS_GIT:+git=$TOVIK_WINDOWS_GIT}" >>"$CALLS"\n'


def cache_build(var, name):
    return textwrap.dedent(f"""\
        n=$(grep -c "^${{0##*/}} " "$CALLS")
        if [ "$n" -ge "${{{var}_FAILS_AT:-99}}" ]; then
          echo "{LOCKED}" >&2
          exit 100
        fi
        mkdir -p "$CACHE/{name}/v1"
        echo "$CACHE/{name}/v1"
        """)


APT_GET = textwrap.dedent(f"""\
    case " $* " in *" update "*) updates=$(grep -c '^apt-get .* update ' "$CALLS") ;; *) updates=999 ;; esac
    if [ "$updates" -le "${{APT_LOCKED:-0}}" ]; then
      echo "{LOCKED}" >&2
      exit 100
    fi
    """)


def write(path, text, record=True):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text("#!/bin/sh\n" + (RECORD if record else "") + text)
    path.chmod(0o755)


class Fixture:
    def __init__(self, root):
        self.root = pathlib.Path(root)
        shutil.copytree(ROOT / "scripts", self.root / "scripts")
        for path, (var, name) in STAND_INS.items():
            write(self.root / path, cache_build(var, name))
        for path in ("scripts/check-changed-lines.sh", "scripts/cpu-time.py", ".ci/check-layers",
                     "bin/cmake", "bin/ctest", "bin/sudo"):
            write(self.root / path, 'if [ "${0##*/}" = sudo ]; then exec "$@"; fi\n')
        write(self.root / "bin/apt-get", APT_GET)
        # Every package installed, unless the case says none is.
        write(self.root / "bin/dpkg-query", '[ -n "${NOTHING_INSTALLED:-}" ] || echo "install ok installed"\n',
              record=False)

    def run(self, mode, **env):
        calls = self.root / "calls.log"
        calls.write_text("")
        done = subprocess.run(
            ["bash", str(self.root / "scripts/tovik.sh"), mode], capture_output=True, text=True, timeout=60,
            env={**os.environ, "PATH": f"{self.root / 'bin'}:{os.environ['PATH']}", "CALLS": str(calls),
                 "CACHE": str(self.root / "cache"), "CCACHE_DIR": str(self.root / "ccache"),
                 "TOVIK_SANITIZERS": "", "TOVIK_JOBS": "2", **env})
        return done.returncode, done.stdout + done.stderr, calls.read_text().splitlines()


class TovikScript(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory(prefix="tovik-script-")
        self.fixture = Fixture(self.dir.name)
        self.cache = self.fixture.root / "cache"

    def tearDown(self):
        self.dir.cleanup()

    def test_a_failed_toolkit_or_windows_git_stops_the_run(self):
        windows_build = "cmake --preset windows"
        wine = "cpu-time.py"
        # (what, mode, failing build, its failing call, what must not start)
        cases = [
            ("windows: the toolkit", "windows", "TOOLKIT", 1, "cmake"),
            ("test: the toolkit stage", "test", "TOOLKIT", 1, windows_build),
            ("test: the toolkit again for the Windows build", "test", "TOOLKIT", 2, windows_build),
            ("test: the Windows git stage", "test", "GIT", 1, wine),
            ("test: the Windows git again for the wine suite", "test", "GIT", 2, wine),
        ]
        for what, mode, failing, at, never in cases:
            with self.subTest(what):
                code, out, calls = self.fixture.run(mode, **{f"{failing}_FAILS_AT": str(at)})
                self.assertNotEqual(code, 0, out)
                self.assertIn(LOCKED, out)
                self.assertEqual([c for c in calls if c.startswith(never)], [], out)

    def test_the_builds_go_on_with_the_folders_built(self):
        code, out, calls = self.fixture.run("test")
        self.assertEqual(code, 0, out)
        toolkit, git = self.cache / "toolkit/v1", self.cache / "git/v1"
        self.assertIn(f"toolkit={toolkit}", [c.split()[-1] for c in calls if c.startswith("cmake --preset windows-ci")])
        self.assertIn(f"git={git}", [c.split()[-1] for c in calls if c.startswith("cpu-time.py")])


if __name__ == "__main__":
    unittest.main()
