#!/usr/bin/env python3
"""Runs a command and prints its wall time and the CPU time of every process
it started, those that left their parent included.

    scripts/cpu-time.py COMMAND [ARGUMENT...]

Wine starts each Windows process detached from the one that asked for it,
and its server leaves the shell that starts it, so a shell's `times` or
`/usr/bin/time` miss most of a wine run. This process takes in every
orphaned descendant (it is their subreaper) and waits for all of them, so
the kernel adds their CPU time to its children's. It ends with the command's
exit status once the last descendant has ended.
"""
import ctypes
import os
import resource
import subprocess
import sys
import time

PR_SET_CHILD_SUBREAPER = 36


def main() -> int:
    if len(sys.argv) < 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        print("cpu-time: cannot become a subreaper: " + os.strerror(ctypes.get_errno()), file=sys.stderr)
        return 2
    started = time.monotonic()
    command = subprocess.Popen(sys.argv[1:])
    status = None
    while True:
        try:
            pid, wait_status = os.wait()
        except ChildProcessError:
            break
        if pid == command.pid:
            status = os.waitstatus_to_exitcode(wait_status)
    wall = time.monotonic() - started
    used = resource.getrusage(resource.RUSAGE_CHILDREN)
    print(f"cpu-time: {wall:.0f} s wall, {used.ru_utime:.1f} s user + {used.ru_stime:.1f} s system CPU "
          f"({(used.ru_utime + used.ru_stime) / max(wall, 1e-9):.1f} cores on average)", file=sys.stderr)
    if status is None:
        return 1
    return status if status >= 0 else 128 - status


if __name__ == "__main__":
    sys.exit(main())
