#!/usr/bin/env bash
# Measured run of the host program, headless: the time from starting kvgsm with eight test
# plug-ins to the first painted view (the first "painted" line a test view traces), and the
# resident memory of the idle host a second later. Needs a build with the test plug-ins:
#   tools/measure-host.sh build/release [runs]
set -euo pipefail
build=$(cd "${1:?build directory}" && pwd)
runs=${2:-5}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
host=""
cleanup() {
    [ -n "$host" ] && kill "$host" 2>/dev/null && wait "$host" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

cat >"$work/plugins.reg" <<'REG'
[HKEY_LOCAL_MACHINE\Software\Quorvane\Kestrune GSM\Services]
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
REG

export KV_HEADLESS=1
for run in $(seq "$runs"); do
    export KV_DEVICE_ROOT="$work/root$run"
    "$build/bin/kvlayout" install "$build/bin" "$source_dir/host/factory/kvgsm.reg" \
        "$source_dir/host/factory/KV.Lan" >/dev/null
    "$build/bin/kvlayout" seed "$work/plugins.reg"
    trace="$KV_DEVICE_ROOT/My Documents/kvdebug.txt"
    start=$(date +%s%N)
    "$KV_DEVICE_ROOT/Program Files/Quorvane/Kestrune GSM/kvgsm" 2>/dev/null &
    host=$!
    # Woken by the trace file's own growth (tail follows it with inotify), so the wait takes no
    # processor from the host it measures; tail ends with the host.
    grep -q -m1 " painted" < <(tail -n +1 -F --pid="$host" "$trace" 2>/dev/null)
    painted=$(date +%s%N)
    sleep 1
    rss=$(awk '/VmRSS/ {print $2}' "/proc/$host/status")
    kill "$host"
    wait "$host" 2>/dev/null || true
    host=""
    echo "run $run: first view painted after $(((painted - start) / 1000000)) ms, idle RSS $((rss / 1024)) MB"
done
