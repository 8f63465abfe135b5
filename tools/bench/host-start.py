#!/usr/bin/env python3
"""The host's start against a bare Qt program's, paired round by round in one run.

Each round starts, headless, the host with eight test plug-ins (and none of the shipped ones)
in a fresh device root (laid out before the clock starts) until its first view traces "painted", then the bare Qt program
(kvbareqt) until it prints "painted"; which goes first alternates. Writes HostStart and
BareQtStart (their medians) and HostStart's median of the rounds' ratios for
tools/judge-benchmarks.py.

    tools/bench/host-start.py <build> <result.json> [--rounds N]
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PLUGINS = r"""[HKEY_LOCAL_MACHINE\Software\Quorvane\Kestrune GSM\Services]
"10"=sz:KvHostTestPhone.dll
"20"=sz:KvHostTestAlpha.dll
"30"=sz:KvHostTestBeta.dll
"40"=sz:KvHostTestPlain.dll
"50"=sz:KvHostTestGamma.dll
"60"=sz:KvHostTestDelta.dll
"70"=sz:KvHostTestEpsilon.dll
"80"=sz:KvHostTestZeta.dll
[HKEY_LOCAL_MACHINE\Software\Quorvane\Kestrune GSM\Trace]
"All"=dword:00000001
"""
LIMIT = 30
LOOK = 0.002


def factory_without_services(work):
    """The host's factory registry with no plug-in listed: the host is measured with the test
    plug-ins only, not with the shipped ones (which make their stores in a fresh root)."""
    services = "[HKEY_LOCAL_MACHINE\\Software\\Quorvane\\Kestrune GSM\\Services]"
    kept, inside = [], False
    with open(os.path.join(SOURCE, "host", "factory", "kvgsm.reg")) as f:
        for line in f:
            if line.startswith("["):
                inside = line.strip() == services
            elif inside and line.startswith('"'):
                continue
            kept.append(line)
    path = os.path.join(work, "kvgsm.reg")
    with open(path, "w") as f:
        f.writelines(kept)
    return path


def lay_out(build, root, factory):
    env = dict(os.environ, KV_DEVICE_ROOT=root)
    subprocess.run([os.path.join(build, "bin", "kvlayout"), "install", os.path.join(build, "bin"),
                    factory, os.path.join(SOURCE, "host", "factory", "KV.Lan")],
                   env=env, check=True, stdout=subprocess.DEVNULL)
    seed = os.path.join(root, "plugins.reg")
    with open(seed, "w") as f:
        f.write(PLUGINS)
    subprocess.run([os.path.join(build, "bin", "kvlayout"), "seed", seed], env=env, check=True)
    return env


def end(process):
    process.kill()
    process.wait()


def host_start(build, root, factory):
    """Milliseconds from the host's start to its first painted view."""
    env = lay_out(build, root, factory)
    trace = os.path.join(root, "My Documents", "kvdebug.txt")
    start = time.monotonic()
    host = subprocess.Popen([os.path.join(root, "Program Files", "Quorvane", "Kestrune GSM",
                                          "kvgsm")],
                            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # The trace is looked at every LOOK seconds (tail -F looks for a file not yet made only
    # once a second, which would hide the start it measures).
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
        time.sleep(LOOK)
    end(host)
    return None if painted is None else (painted - start) * 1000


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
    parser.add_argument("--rounds", type=int, default=10)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    os.environ["KV_HEADLESS"] = "1"
    for name in ("KV_SHARED_SCREEN", "KV_TEST_CONTROL", "KV_SCREENSHOT_DIR"):
        os.environ.pop(name, None)
    work = tempfile.mkdtemp(prefix="kv-host-start-")
    hosts, bares, ratios = [], [], []
    try:
        factory = factory_without_services(work)
        bare_start(build)  # Qt's libraries read once, for both sides alike
        for round_number in range(args.rounds):
            root = os.path.join(work, f"root{round_number}")
            if round_number % 2:
                bare = bare_start(build)
                host = host_start(build, root, factory)
            else:
                host = host_start(build, root, factory)
                bare = bare_start(build)
            shutil.rmtree(root, ignore_errors=True)
            if host is None or bare is None:
                print(f"round {round_number + 1}: no first paint (host {host}, bare {bare})")
                return 1
            hosts.append(host)
            bares.append(bare)
            ratios.append(host / bare)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("host start: " + ", ".join(f"{h:.0f}" for h in hosts) + " ms")
    print("bare Qt start: " + ", ".join(f"{b:.0f}" for b in bares) + " ms")
    print(f"medians: host {statistics.median(hosts):.0f} ms, bare Qt "
          f"{statistics.median(bares):.0f} ms, per-round ratio {statistics.median(ratios):.2f}")
    with open(args.result, "w") as f:
        json.dump({"benchmarks": [
            {"name": "HostStart", "run_type": "iteration", "iterations": len(hosts),
             "real_time": statistics.median(hosts), "time_unit": "ms",
             "ratio_median": statistics.median(ratios)},
            {"name": "BareQtStart", "run_type": "iteration", "iterations": len(bares),
             "real_time": statistics.median(bares), "time_unit": "ms"}]}, f, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main())
