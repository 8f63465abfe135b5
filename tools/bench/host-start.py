#!/usr/bin/env python3
"""The host's start against a bare Qt program's, paired round by round in one run.

Each round starts, headless, the host with eight test plug-ins (and none of the shipped ones)
in a fresh device root (laid out before the clock starts) until its first view traces
"painted", then the bare Qt program (kvbareqt) until it prints "painted"; which goes first
alternates. Writes HostStart and
BareQtStart (their medians) and HostStart's median of the rounds' ratios for
tools/judge-benchmarks.py.

With --idle-memory each round also reads the host's resident memory a second after its first
paint (printed, not judged).

    tools/bench/host-start.py <build> <result.json> [--rounds N] [--idle-memory]
"""
import argparse
import ctypes
import os
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no cache folder beside the harnesses
import benchkit  # noqa: E402

LIMIT = 30
# The bare program's paint is read from its pipe at once; the host's trace is read again each
# time the system says its folder changed (inotify), so the host is charged no look either. Where
# that cannot be had, it is looked at this often.
LOOK = 0.0005
# The host's resident memory is read this long after its first paint (--idle-memory).
SETTLE = 1.0


class FolderWatch:
    """Waits for a change in one folder (inotify through the C library); `wait` returns False
    at once when inotify cannot be had, and the caller looks every LOOK seconds instead."""

    IN_MODIFY, IN_CREATE, IN_NONBLOCK, IN_CLOEXEC = 0x2, 0x100, 0o4000, 0o2000000

    def __init__(self, folder):
        self.fd = -1
        try:
            libc = ctypes.CDLL(None, use_errno=True)
            fd = libc.inotify_init1(self.IN_NONBLOCK | self.IN_CLOEXEC)
            if fd >= 0 and libc.inotify_add_watch(fd, os.fsencode(folder),
                                                  self.IN_MODIFY | self.IN_CREATE) >= 0:
                self.fd = fd
            elif fd >= 0:
                os.close(fd)
        except (OSError, AttributeError):
            self.fd = -1

    def wait(self, timeout):
        if self.fd < 0:
            return False
        ready, _, _ = select.select([self.fd], [], [], timeout)
        if ready:
            try:
                while os.read(self.fd, 4096):
                    pass
            except BlockingIOError:
                pass
        return True

    def close(self):
        if self.fd >= 0:
            os.close(self.fd)


def end(process):
    process.kill()
    process.wait()


def resident_mb(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) / 1024
    except OSError:
        pass
    return None


def host_start(build, root, factory, idle_memory=False):
    """(milliseconds from the host's start to its first painted view, its resident memory in
    MB a second later when asked for)."""
    env = benchkit.lay_out_host(build, root, factory)
    folder = os.path.join(root, "My Documents")
    os.makedirs(folder, exist_ok=True)
    trace = os.path.join(folder, "kvdebug.txt")
    watch = FolderWatch(folder)
    start = time.monotonic()
    host = subprocess.Popen([benchkit.host_program(root)], env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    # The trace is read whenever its folder changes (tail -F looks for a file not yet made
    # only once a second, which would hide the start it measures).
    painted = None
    seen = 0
    while host.poll() is None and time.monotonic() - start < LIMIT:
        try:
            with open(trace, "rb") as f:
                f.seek(seen)
                grown = f.read()
        except OSError:
            grown = b""
        if b" painted" in grown:
            painted = time.monotonic()
            break
        seen += grown.rfind(b"\n") + 1
        if not watch.wait(LOOK * 20):
            time.sleep(LOOK)
    watch.close()
    memory = None
    if painted is not None and idle_memory:
        time.sleep(SETTLE)
        memory = resident_mb(host.pid)
    end(host)
    return None if painted is None else (painted - start) * 1000, memory


def bare_start(build):
    start = time.monotonic()
    bare = subprocess.Popen([os.path.join(build, "bin", "kvbareqt")], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True)
    line = bare.stdout.readline()
    painted = time.monotonic()
    try:
        bare.wait(LIMIT)
    except subprocess.TimeoutExpired:
        end(bare)
    return (painted - start) * 1000 if line.startswith("painted") else None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("result")
    parser.add_argument("--rounds", type=int, default=20)
    parser.add_argument("--idle-memory", action="store_true",
                        help="also the host's resident memory a second after its first paint")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    os.environ["KV_HEADLESS"] = "1"
    for name in ("KV_SHARED_SCREEN", "KV_TEST_CONTROL", "KV_SCREENSHOT_DIR"):
        os.environ.pop(name, None)
    work = tempfile.mkdtemp(prefix="kv-host-start-")
    hosts, bares, ratios, memories = [], [], [], []
    try:
        factory = benchkit.factory_without_services(work)
        bare_start(build)  # Qt's libraries read once, for both sides alike
        for round_number in range(args.rounds):
            root = os.path.join(work, f"root{round_number}")
            if round_number % 2:
                bare = bare_start(build)
                host, memory = host_start(build, root, factory, args.idle_memory)
            else:
                host, memory = host_start(build, root, factory, args.idle_memory)
                bare = bare_start(build)
            shutil.rmtree(root, ignore_errors=True)
            if host is None or bare is None:
                print(f"round {round_number + 1}: no first paint (host {host}, bare {bare})")
                return 1
            hosts.append(host)
            bares.append(bare)
            ratios.append(host / bare)
            if memory is not None:
                memories.append(memory)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("host start: " + ", ".join(f"{h:.0f}" for h in hosts) + " ms")
    print("bare Qt start: " + ", ".join(f"{b:.0f}" for b in bares) + " ms")
    print(f"medians: host {statistics.median(hosts):.0f} ms, bare Qt "
          f"{statistics.median(bares):.0f} ms, per-round ratio {statistics.median(ratios):.2f}")
    if memories:
        print("host resident a second after its first paint: " +
              ", ".join(f"{m:.0f}" for m in memories) + " MB")
    benchkit.write_results(args.result, [
        {"name": "HostStart", "iterations": len(hosts), "real_time": statistics.median(hosts),
         "time_unit": "ms", "ratio_median": statistics.median(ratios)},
        {"name": "BareQtStart", "iterations": len(bares), "real_time": statistics.median(bares),
         "time_unit": "ms"}])
    return 0


if __name__ == "__main__":
    sys.exit(main())
