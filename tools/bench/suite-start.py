#!/usr/bin/env python3
"""`make run`'s start, headless: from launching tools/run-suite.sh to the host program's first
screen on the composed screen, the first time (the package installed into a fresh device root)
and then again on the same root (the package already there).

The host's first screen is the first composed screen written once the host published one with
a window on it ("<root>/.screen/<pid>.screen": its header's window count and sequence).

    tools/bench/suite-start.py <build> <result.json> [--starts N]
"""
import argparse
import os
import statistics
import struct
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no cache folder beside the harnesses
import benchkit  # noqa: E402

LIMIT = 120
LOOK = 0.005


def host_published(root):
    """Whether the host published a screen with a window on it."""
    folder = os.path.join(root, ".screen")
    try:
        names = os.listdir(folder)
    except OSError:
        return False
    for name in names:
        if not name.endswith(".screen"):
            continue
        pid = name.split(".")[0]
        try:
            if not os.path.realpath(f"/proc/{pid}/exe").endswith("kvgsm.exe"):
                continue
            with open(os.path.join(folder, name), "rb") as f:
                magic, _, _, count, sequence = struct.unpack("<4IQ", f.read(24))
        except (OSError, struct.error):
            continue
        if count > 0 and sequence >= 2 and sequence % 2 == 0:
            return True
    return False


def start_once(build, root, log):
    """Seconds from the launch to the host's first composed screen, or None."""
    shot = os.path.join(root, ".screenshots", "screen.png")
    if os.path.exists(shot):
        os.remove(shot)
    start = time.monotonic()
    suite = benchkit.start_suite(build, root, log)
    # Looked at together each round: a screen written after the round before the host's
    # publication was seen composed it.
    shown = None
    published = False
    seen = None
    while time.monotonic() - start < LIMIT and suite.poll() is None:
        published = published or host_published(root)
        try:
            info = os.stat(shot)
            written = (info.st_ino, info.st_mtime_ns, info.st_size)
        except OSError:
            written = None
        if published and written is not None and written != seen:
            shown = time.monotonic() - start
            break
        seen = written
        time.sleep(LOOK)
    benchkit.end_suite(suite, root)
    return shown


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("result")
    parser.add_argument("--starts", type=int, default=5)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    work = tempfile.mkdtemp(prefix="kv-start-")
    root = os.path.join(work, "device")
    try:
        with open(os.path.join(work, "run.log"), "w") as log:
            first = start_once(build, root, log)
            again = [start_once(build, root, log) for _ in range(args.starts)]
    finally:
        subprocess.run(["rm", "-rf", work])
    if first is None or None in again:
        print(f"suite start: no first screen (first {first}, again {again})")
        return 1
    print(f"first start (installing): {first * 1000:.0f} ms to the first screen")
    print("second start: " + ", ".join(f"{s * 1000:.0f}" for s in again) +
          f" ms; median {statistics.median(again) * 1000:.0f} ms")
    benchkit.write_results(args.result, [
        {"name": "SuiteFirstStart", "real_time": first * 1000, "time_unit": "ms"},
        {"name": "SuiteSecondStart", "iterations": len(again),
         "real_time": statistics.median(again) * 1000, "time_unit": "ms"}])
    return 0


if __name__ == "__main__":
    sys.exit(main())
