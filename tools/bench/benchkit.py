"""What the timed runs of tools/bench/ share: the suite started as `make run` starts it and ended
with everything of its device root, the host laid out with the eight test plug-ins, and the
results written in the benchmarks' form for tools/judge-benchmarks.py. Not a harness itself
(tools/run-benchmarks.sh runs the executable files of this folder only)."""
import json
import os
import signal
import subprocess
import time

TOOLS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SOURCE = os.path.dirname(TOOLS)

# The host with test plug-ins only: the shipped ones make their stores in a fresh root.
TEST_PLUGINS = r"""[HKEY_LOCAL_MACHINE\Software\Quorvane\Kestrune GSM\Services]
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


def device_processes(root):
    """Every process of a device root (its programs, the simulator, the scripts): pid -> the
    program's path."""
    found = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/environ", "rb") as f:
                if f"KV_DEVICE_ROOT={root}".encode() not in f.read().split(b"\0"):
                    continue
            found[int(entry)] = os.path.realpath(f"/proc/{entry}/exe")
        except OSError:
            continue
    return found


def start_suite(build, root, log):
    """tools/run-suite.sh, headless, in `root`, its output to `log`."""
    env = dict(os.environ, KV_DEVICE_ROOT=root)
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "KV_SCREENSHOT_DIR"):
        env.pop(name, None)
    return subprocess.Popen([os.path.join(TOOLS, "run-suite.sh"), build], env=env,
                            stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                            start_new_session=True)


def end_suite(suite, root):
    """Ends the suite as Ctrl+C does, then whatever of its device root is left."""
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


def wait_for(path, limit):
    """Whether `path` appeared within `limit` seconds."""
    start = time.monotonic()
    while not os.path.exists(path):
        if time.monotonic() - start > limit:
            return False
        time.sleep(0.05)
    return True


def factory_without_services(work):
    """The host's factory registry with no plug-in listed, written into `work`."""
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


def lay_out_host(build, root, factory):
    """The host installed into `root` with the test plug-ins; the environment to start it in."""
    env = dict(os.environ, KV_DEVICE_ROOT=root)
    subprocess.run([os.path.join(build, "bin", "kvlayout"), "install", os.path.join(build, "bin"),
                    factory, os.path.join(SOURCE, "host", "factory", "KV.Lan")],
                   env=env, check=True, stdout=subprocess.DEVNULL)
    seed = os.path.join(root, "plugins.reg")
    with open(seed, "w") as f:
        f.write(TEST_PLUGINS)
    subprocess.run([os.path.join(build, "bin", "kvlayout"), "seed", seed], env=env, check=True)
    return env


def host_program(root):
    return os.path.join(root, "Program Files", "Quorvane", "Kestrune GSM", "kvgsm")


def write_results(path, benchmarks):
    """`benchmarks`: dicts of name, time unit and figures; written as one benchmark run."""
    for entry in benchmarks:
        entry.setdefault("run_type", "iteration")
        entry.setdefault("iterations", 1)
    with open(path, "w") as f:
        json.dump({"benchmarks": benchmarks}, f, indent=1)
