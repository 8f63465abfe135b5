#!/usr/bin/env bash
# Starts the suite from a release build: lays it out in the device root, starts the phone
# simulator on a pseudo-terminal, points the phone's port at it and runs the host program on
# the display (headless, with screenshots, when there is none). The simulator stops with the host;
# Ctrl-C closes the host (the only way to end it headless) and then the simulator.
set -euo pipefail
build=$(cd "${1:?build directory}" && pwd)
source_dir=$(cd "$(dirname "$0")/.." && pwd)
export KV_DEVICE_ROOT=${KV_DEVICE_ROOT:-${XDG_DATA_HOME:-$HOME/.local/share}/kestrune/device}

"$build/bin/kvlayout" install "$build/bin" "$source_dir/host/factory/kvgsm.reg" \
    "$source_dir/host/factory/KV.Lan" >/dev/null
# The talk and end keys answer and end calls, unless the user has bound the buttons already.
if ! "$build/bin/kvlayout" has 'Software\Quorvane\Kestrune GSM\UI' ButtonCount; then
    "$build/bin/kvlayout" seed "$source_dir/host/factory/buttons.reg"
fi
"$build/bin/kvlayout" seed "$source_dir/host/factory/simulator.reg"
"$build/bin/kvcontacts" seed "$source_dir/platform/store/seed/contacts.txt" >/dev/null
echo "Device root: $KV_DEVICE_ROOT"

run=$(mktemp -d)
simulator=""
multiplexer=()
monitor=""
cleanup() {
    [ -n "$monitor" ] && kill "$monitor" 2>/dev/null && wait "$monitor" 2>/dev/null
    for pid in "${multiplexer[@]}"; do
        kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    done
    [ -n "$simulator" ] && kill "$simulator" 2>/dev/null && wait "$simulator" 2>/dev/null
    rm -rf "$run"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

phonesim="$build/bin/phonesim"
if [ ! -x "$phonesim" ]; then
    echo "The phone simulator is not in $build." >&2
    exit 1
fi
# In a session of its own: Ctrl-C reaches the host, which shuts the services down while the
# phone still answers; the simulator goes after it.
setsid "$phonesim" --profile generic --pty-file "$run/pty" --socket "$run/control" \
    --log "$run/phonesim.log" >"$run/phonesim.out" 2>&1 &
simulator=$!
for _ in $(seq 100); do
    [ -s "$run/pty" ] && break
    sleep 0.05
done
if [ ! -s "$run/pty" ]; then
    echo "The phone simulator did not start (see $run/phonesim.log)." >&2
    exit 1
fi
pty=$(head -n 1 "$run/pty")
port=$("$build/bin/kvlayout" port "$pty")
echo "Phone simulator on $pty as $port (control: $run/control)"
echo "Ring the phone: $build/bin/phonesim-ctl --socket $run/control call +4670123456"

# The phone program reaches the phone through the multiplexer's command channel: the port switch
# program owns the simulator's port, the device manager serves "MUX1:" to "MUX4:".
printf '[HKEY_LOCAL_MACHINE\\Software\\Quorvane\\Lanebraid]\n"Port"=sz:%s\n"FriendlyName"=sz:Serial Cable on %s\n' \
    "$port" "$port" >"$run/lanebraid.reg"
printf '\n[HKEY_LOCAL_MACHINE\\Software\\Quorvane\\Kestrune GSM\\GsmCore\\Devices\\Default]\n"ComPort"=sz:MUX2:\n"VirtualPort"=dword:00000001\n' \
    >>"$run/lanebraid.reg"
"$build/bin/kvlayout" seed "$run/lanebraid.reg" >/dev/null
"$build/bin/kvdevmgr" &
multiplexer+=($!)
"$build/bin/lanebraid" &
multiplexer+=($!)

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    export KV_HEADLESS=1
    export KV_SCREENSHOT_DIR=${KV_SCREENSHOT_DIR:-$KV_DEVICE_ROOT/.screenshots}
    mkdir -p "$KV_SCREENSHOT_DIR"
    echo "No display: running headless; the screen is written to $KV_SCREENSHOT_DIR/screen.png"
    echo "Press Ctrl-C to end the suite."
else
    echo "Keys: arrows = direction pad, Return = action, F3 = talk, F4 = end, F5-F8 = buttons 1-4"
fi
# The data monitor starts with the device, as its Startup folder entry does; headless, its own
# screen goes to flowgauge/ beside the phone's.
statistics_folder="$KV_DEVICE_ROOT/Program Files/Quorvane/Tallyroot"
if [ -x "$statistics_folder/Flowgauge" ]; then
    if [ -n "${KV_HEADLESS:-}" ]; then
        mkdir -p "$KV_SCREENSHOT_DIR/flowgauge"
        KV_SCREENSHOT_DIR="$KV_SCREENSHOT_DIR/flowgauge" "$statistics_folder/Flowgauge" \
            >"$run/flowgauge.out" 2>&1 &
    else
        "$statistics_folder/Flowgauge" >"$run/flowgauge.out" 2>&1 &
    fi
    monitor=$!
    echo "Data monitor started (statistics program: $statistics_folder/Tallyroot)"
fi
"$KV_DEVICE_ROOT/Program Files/Quorvane/Kestrune GSM/kvgsm" || true
