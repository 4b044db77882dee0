"""Benchmark of the Windows program under Wine beside the Linux one, in the
same run on the same machine (not run by ctest): the time from launch to
the first frames presented, and the whole-window updates a second over
five seconds after that, each program on an Xvfb server of its own, one
after the other. Prints the load of the machine, which slows both.

Usage: tests/bench/bench_windows.py INTRO BUILD_DIR [RUNS]"""

import os
import sys
import time

# The end-to-end tests' harness and the Windows tests' helpers.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from xharness import BUILD, EXE, Intro, WindowUpdates, XServer  # noqa: E402
import windows_wine  # noqa: E402

WINDOWS_EXE = os.path.join(BUILD, "windows", "vornholt-intro.exe")


def measure(start):
    x = XServer(24)
    try:
        launched = time.monotonic()
        intro = start(x)
        try:
            window = x.wait_presenting(intro.proc, timeout=180)
            if not window:
                return None
            first = time.monotonic() - launched
            updates = WindowUpdates(x, window)
            try:
                rate = updates.rate(5)
            finally:
                updates.close()
            return first, rate
        finally:
            intro.kill()
    finally:
        x.close()


def main():
    windows_wine.ensure_prefix()
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    print(f"load average before: {' '.join(open('/proc/loadavg').read().split()[:3])} on {os.cpu_count()} cores")
    for _ in range(runs):
        for name, start in (("linux", lambda x: Intro(EXE, x.env())),
                            ("wine", lambda x: windows_wine.start(x, WINDOWS_EXE))):
            result = measure(start)
            if result:
                print(f"{name}: first frames {result[0]:.2f} s after launch, {result[1]:.1f} whole-window updates a second")
            else:
                print(f"{name}: no frames presented")
    print(f"load average after: {' '.join(open('/proc/loadavg').read().split()[:3])}")


if __name__ == "__main__":
    main()
