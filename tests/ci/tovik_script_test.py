#!/usr/bin/env python3
"""scripts/tovik.sh in a copy of the scripts folder, with stand-ins for the
programs it starts (cmake, ctest, apt-get, the Windows toolkit's and git's
builds, the wine suite): a failed build of the toolkit or of the Windows git
stops it before anything is built on it, and apt's locks are waited for."""
import fcntl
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

    def test_apt_waits_for_another_runs_lock(self):
        code, out, calls = self.fixture.run("windows", NOTHING_INSTALLED="1", APT_LOCKED="1", TOVIK_APT_LOCK_WAIT="30")
        self.assertEqual(code, 0, out)
        apt = [c for c in calls if c.startswith("apt-get")]
        self.assertEqual([c.split()[3] for c in apt], ["update", "update", "install"], out)
        for call in apt:
            self.assertRegex(call, r"^apt-get -o DPkg::Lock::Timeout=30 ")
        self.assertIn("waiting", out)

    def test_apt_gives_up_on_a_lock_held_too_long(self):
        code, out, calls = self.fixture.run("windows", NOTHING_INSTALLED="1", APT_LOCKED="99", TOVIK_APT_LOCK_WAIT="1")
        self.assertNotEqual(code, 0, out)
        self.assertIn(LOCKED, out)
        self.assertEqual([c for c in calls if " install " in c or c.startswith("cmake")], [], out)

    @unittest.skipUnless(shutil.which("apt-get"), "apt-get is Debian's")
    def test_apt_update_waits_for_a_lock_apt_really_holds(self):
        # The real apt-get on package lists of its own (nothing to fetch),
        # its lists' lock held here until the wait is reported.
        box = self.fixture.root / "apt"
        for folder in ("empty", "state/lists/partial", "cache"):
            (box / folder).mkdir(parents=True)
        (box / "status").write_text("")
        config = box / "apt.conf"
        config.write_text("".join(f'{key} "{value}";\n' for key, value in {
            "Dir::Etc::Parts": box / "empty", "Dir::Etc::main": box / "empty/none",
            "Dir::Etc::SourceList": box / "empty/none", "Dir::Etc::SourceParts": box / "empty",
            "Dir::Etc::PreferencesParts": box / "empty", "Dir::State": box / "state",
            "Dir::State::status": box / "status", "Dir::Cache": box / "cache"}.items()))
        sudo = self.fixture.root / "sudo"
        sudo.mkdir()
        shutil.copy(self.fixture.root / "bin/sudo", sudo)
        env = {**os.environ, "APT_CONFIG": str(config), "TOVIK_APT_LOCK_WAIT": "60", "CALLS": os.devnull,
               "PATH": f"{sudo}:{os.environ['PATH']}"}
        with open(box / "state/lists/lock", "a") as lock:
            fcntl.lockf(lock, fcntl.LOCK_EX)
            run = subprocess.Popen(["bash", "-c", 'set -euo pipefail; source "$1"; apt_get update -qq', "-",
                                    str(self.fixture.root / "scripts/apt.sh")],
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
            said = run.stderr.readline()
        out, err = run.communicate(timeout=60)
        self.assertIn("waiting up to 60 s", said, err)
        self.assertEqual(run.returncode, 0, said + err)


if __name__ == "__main__":
    unittest.main()
