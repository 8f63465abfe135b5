#!/usr/bin/env bash
# Start to the painted overview, headless: a fresh device root with the statistics program, its
# skins and a year of hourly records; each run starts the program and times the first settled
# screen (the screen is written when painting settles), then closes it.
#   statistics/bench/time-to-overview.sh build/release [runs]
set -euo pipefail
build=$(cd "${1:?build directory}" && pwd)
runs=${2:-5}
for tool in Tallyroot kvlayout; do
    [ -x "$build/bin/$tool" ] || { echo "$tool is not in $build/bin" >&2; exit 1; }
done
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
export KV_DEVICE_ROOT=$root KV_HEADLESS=1
folder="$root/Program Files/Quorvane/Tallyroot"
mkdir -p "$folder"
ln -s "$build/bin/Tallyroot" "$folder/Tallyroot"
cp -r "$build/bin/skins" "$folder/skins"
printf '[HKEY_LOCAL_MACHINE\\Software\\Quorvane\\Tallyroot]\n"AppName"=sz:\\Program Files\\Quorvane\\Tallyroot\\Tallyroot.exe\n' >"$root/seed.reg"
"$build/bin/kvlayout" seed "$root/seed.reg"
python3 - "$folder/DataStore1.dat" <<'PY'
import struct, sys, time
now = int(time.time()) // 3600 * 3600
with open(sys.argv[1], "wb") as out:
    for hour in range(365 * 24, 0, -1):
        out.write(struct.pack("<4I", now - hour * 3600, 2048 + hour % 7 * 100, 40960 + hour % 13 * 1000, hour % 5 == 0))
PY
python3 - "$folder/Tallyroot" "$root/shots" "$runs" <<'PY'
import os, signal, subprocess, sys, time
program, shots, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
figures = []
for run in range(runs):
    os.makedirs(shots, exist_ok=True)
    screen = os.path.join(shots, "screen.png")
    if os.path.exists(screen):
        os.remove(screen)
    env = dict(os.environ, KV_SCREENSHOT_DIR=shots)
    start = time.monotonic()
    child = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    while not os.path.exists(screen):
        if time.monotonic() - start > 30:
            break
        time.sleep(0.001)
    figures.append((time.monotonic() - start) * 1000)
    time.sleep(0.5)
    child.send_signal(signal.SIGINT)
    try:
        child.wait(10)
    except subprocess.TimeoutExpired:
        child.kill()
        child.wait()
print("start to the painted overview: " + ", ".join("%.0f ms" % f for f in figures) +
      "; median %.0f ms" % sorted(figures)[len(figures) // 2])
PY
