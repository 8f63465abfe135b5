#!/usr/bin/env python3
"""The idle suite: `make run`'s suite, headless, on the phone simulator, left alone.

Starts tools/run-suite.sh in a fresh device root, waits for its first screen and then SETTLE
seconds more (the phone is on line and "Ready" long before), and measures every program of the
suite (not the simulator) for WINDOW seconds: wake-ups (voluntary context switches of all its
threads; preemptions by other work are shown apart) and processor time, each per second. Prints one line per program and writes the totals as a
benchmark result for tools/judge-benchmarks.py.

    tools/bench/idle-suite.py <build> <result.json> [--settle S] [--window S]
"""
import argparse
import os
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no cache folder beside the harnesses
import benchkit  # noqa: E402

TICK = os.sysconf("SC_CLK_TCK")


def suite_programs(root, build):
    """The suite's processes: those run from the build or the device root, but the simulator."""
    return {pid: os.path.basename(exe) for pid, exe in benchkit.device_processes(root).items()
            if (exe.startswith(root) or exe.startswith(build)) and
            not os.path.basename(exe).startswith("phonesim")}


def sample(pid):
    """(voluntary switches, involuntary switches, processor seconds) of every thread of a
    process. A voluntary switch is a sleep, so one wake-up; an involuntary one is the process
    put aside for another on a busy machine, no wake-up of its own. Processor time comes from
    the scheduler's nanosecond count where there is one: the 10 ms ticks of /proc/<pid>/stat
    charge a short burst a whole tick or nothing."""
    voluntary = involuntary = 0
    runtime_ns = 0
    exact = True
    try:
        for task in os.listdir(f"/proc/{pid}/task"):
            try:
                with open(f"/proc/{pid}/task/{task}/status") as f:
                    for line in f:
                        if line.startswith("voluntary_ctxt_switches"):
                            voluntary += int(line.split()[1])
                        elif line.startswith("nonvoluntary_ctxt_switches"):
                            involuntary += int(line.split()[1])
                with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                    runtime_ns += int(f.read().split()[0])
            except (OSError, ValueError, IndexError):
                exact = False
        if exact:
            return voluntary, involuntary, runtime_ns / 1e9
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        cpu = (int(fields[11]) + int(fields[12])) / TICK
    except OSError:
        return None
    return voluntary, involuntary, cpu


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("result")
    parser.add_argument("--settle", type=float, default=40)
    parser.add_argument("--window", type=float, default=60)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    work = tempfile.mkdtemp(prefix="kv-idle-")
    root = os.path.join(work, "device")
    log = open(os.path.join(work, "run.log"), "w")
    suite = benchkit.start_suite(build, root, log)
    status = 0
    try:
        if not benchkit.wait_for(os.path.join(root, ".screenshots", "screen.png"), 120):
            print("idle suite: no first screen within 120 s (see %s)" % log.name)
            return 1
        time.sleep(args.settle)
        programs = suite_programs(root, build)
        before = {pid: sample(pid) for pid in programs}
        time.sleep(args.window)
        after = {pid: sample(pid) for pid in programs}
        rows = []
        for pid, name in sorted(programs.items(), key=lambda p: p[1]):
            if before[pid] is None or after[pid] is None:
                print(f"  {name} ({pid}) ended while measured")
                status = 1
                continue
            rows.append((name, (after[pid][0] - before[pid][0]) / args.window,
                         (after[pid][1] - before[pid][1]) / args.window,
                         (after[pid][2] - before[pid][2]) * 1000 / args.window))
        for name, wakeups, preempted, cpu in rows:
            print(f"  {name:<24} {wakeups:8.1f} wake-ups/s {cpu:7.2f} ms CPU/s"
                  f" ({preempted:.1f}/s put aside)")
        wakeups = sum(r[1] for r in rows)
        preempted = sum(r[2] for r in rows)
        cpu = sum(r[3] for r in rows)
        print(f"idle suite ({len(rows)} programs): {wakeups:.1f} wake-ups/s, {cpu:.2f} ms CPU/s"
              f" ({preempted:.1f}/s put aside; load {os.getloadavg()[0]:.1f})")
        benchkit.write_results(args.result, [{
            "name": "IdleSuite", "real_time": args.window, "time_unit": "s", "programs": len(rows),
            "wakeups_per_s": wakeups, "preempted_per_s": preempted, "cpu_ms_per_s": cpu}])
    finally:
        benchkit.end_suite(suite, root)
        log.close()
        subprocess.run(["rm", "-rf", work])
    return status


if __name__ == "__main__":
    sys.exit(main())
