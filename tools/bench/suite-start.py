#!/usr/bin/env python3
"""`make run`'s start, headless: from launching tools/run-suite.sh to the host program's first
screen on the composed screen, the first time (the package installed into a fresh device root)
and then again on the same root (the package already there).

The host's first screen is the first composed screen written once the host published one with
a window on it ("<root>/.screen/<pid>.screen": its header's window count and sequence).

    tools/bench/suite-start.py <build> <result.json> [--starts N]
"""
import argparse
import json
import os
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import time

TOOLS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LIMIT = 120
LOOK = 0.005


def device_processes(root):
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/environ", "rb") as f:
                if f"KV_DEVICE_ROOT={root}".encode() in f.read().split(b"\0"):
                    found.append(int(entry))
        except OSError:
            pass
    return found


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
    env = dict(os.environ, KV_DEVICE_ROOT=root)
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "KV_SCREENSHOT_DIR"):
        env.pop(name, None)
    start = time.monotonic()
    suite = subprocess.Popen([os.path.join(TOOLS, "run-suite.sh"), build], env=env,
                             stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                             start_new_session=True)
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
    try:
        os.killpg(suite.pid, signal.SIGINT)
        suite.wait(30)
    except (ProcessLookupError, subprocess.TimeoutExpired):
        pass
    for pid in device_processes(root):
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    if suite.poll() is None:
        os.killpg(suite.pid, signal.SIGKILL)
        suite.wait()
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
    with open(args.result, "w") as f:
        json.dump({"benchmarks": [
            {"name": "SuiteFirstStart", "run_type": "iteration", "iterations": 1,
             "real_time": first * 1000, "time_unit": "ms"},
            {"name": "SuiteSecondStart", "run_type": "iteration", "iterations": len(again),
             "real_time": statistics.median(again) * 1000, "time_unit": "ms"}]}, f, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main())
