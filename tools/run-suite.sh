#!/usr/bin/env bash
# Starts the suite from a release build: installs the installer's package into the device root
# when the root does not hold that package yet (an update keeps the user's settings), starts
# the phone simulator on a pseudo-terminal, points the phone's port at it, boots the device
# root (the device manager and the start-up folder's programs) and runs the host program on
# the display (headless, with screenshots, when there is none). Ctrl-C closes the host (the
# only way to end it headless), then the rest stops.
set -euo pipefail
build=$(cd "${1:?build directory}" && pwd)
tools=$(cd "$(dirname "$0")" && pwd)
export KV_DEVICE_ROOT=${KV_DEVICE_ROOT:-${XDG_DATA_HOME:-$HOME/.local/share}/kestrune/device}
# Every program of the device root draws on its one screen, in one desktop window.
export KV_SHARED_SCREEN=1

# One run per device root. Every program of this run inherits the lock's descriptor, so the
# lock is held as long as any of them lives, and they are found by it when the run ends.
mkdir -p "$KV_DEVICE_ROOT/.run"
lock="$KV_DEVICE_ROOT/.run/suite.lock"
exec {held}>>"$lock"
if ! flock -n "$held"; then
    echo "Kestrune GSM is already running on the device root $KV_DEVICE_ROOT." >&2
    exit 1
fi

run=$(mktemp -d)
simulator=""
booted=()
# The programs still holding the run's lock, this script aside, into "left" (no subshell: it
# would hold the lock as well).
left=()
programs_of_run() {
    left=()
    local fd pid
    for fd in /proc/[0-9]*/fd/*; do
        [ "$fd" -ef "$lock" ] 2>/dev/null || continue
        pid=${fd#/proc/}
        pid=${pid%%/*}
        [ "$pid" = "$$" ] || left+=("$pid")
    done
}
cleanup() {
    # Whatever fails here (a program already gone), the rest of the clean-up still runs.
    set +e
    for pid in "${booted[@]}"; do
        kill "$pid" 2>/dev/null
    done
    [ -n "$simulator" ] && kill "$simulator" 2>/dev/null && wait "$simulator" 2>/dev/null
    # Programs started from the Start menu or by another program end with the run too.
    programs_of_run
    [ ${#left[@]} -gt 0 ] && kill "${left[@]}" 2>/dev/null
    for _ in $(seq 100); do
        programs_of_run
        [ ${#left[@]} -eq 0 ] && break
        sleep 0.1
    done
    [ ${#left[@]} -gt 0 ] && kill -KILL "${left[@]}" 2>/dev/null
    rm -rf "$run"
    return 0
}
trap cleanup EXIT
trap 'exit 130' INT TERM

phonesim="$build/bin/phonesim"
if [ ! -x "$build/bin/Cratewise" ]; then
    echo "The installer is not in $build." >&2
    exit 1
fi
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
if [ "$("$tools/prepare-device.sh" install "$build")" = installed ]; then
    echo "Installed the suite's package into the device root"
else
    echo "The device root holds this package already"
fi
port=$("$tools/prepare-device.sh" port "$build" "$pty")
echo "Device root: $KV_DEVICE_ROOT"
echo "Phone simulator on $pty as $port (control: $run/control)"
echo "Ring the phone: $build/bin/phonesim-ctl --socket $run/control call +4670123456"
# A data call carries 6000 bytes a second down and 600 up until the rate is changed.
"$build/bin/phonesim-ctl" --socket "$run/control" datarate 6000 600 >/dev/null
echo "Data call rate: $build/bin/phonesim-ctl --socket $run/control datarate <down> <up>"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    export KV_HEADLESS=1
    export KV_SCREENSHOT_DIR=${KV_SCREENSHOT_DIR:-$KV_DEVICE_ROOT/.screenshots}
    mkdir -p "$KV_SCREENSHOT_DIR"
    echo "No display: running headless; the screen is written to $KV_DEVICE_ROOT/.screenshots/screen.png"
    echo "Press Ctrl-C to end the suite."
else
    echo "Keys: arrows = direction pad, Return = action, F3 = talk, F4 = end, F5-F8 = buttons 1-4"
fi
# The device starts as the handheld does: the device manager, then the start-up folder's
# shortcuts (the port switch program and the data monitor). All of them draw on the one
# screen; numbered screenshots of a program's own screen go into a folder of its own.
"$build/bin/kvboot" >"$run/boot.out" 2>"$run/boot.err" || cat "$run/boot.err" >&2
shown_first=()
while read -r _ pid program; do
    booted+=("$pid")
    echo "Started $program"
    [[ "$program" == *'\Flowgauge.exe' ]] && shown_first+=("$pid")
done <"$run/boot.out"
# The dial-up networking window connects the default data connection; its screen in dialup/.
mkdir -p "${KV_SCREENSHOT_DIR:-$run}/dialup"
KV_SCREENSHOT_DIR="${KV_SCREENSHOT_DIR:-$run}/dialup" "$build/bin/kvdialup" >"$run/dialup.out" 2>&1 &
booted+=($!)
shown_first+=($!)
echo "Started the dial-up networking window (or: $build/bin/kvdialup connect|disconnect)"
# A program comes to the front as its window shows. The phone program starts once the data
# monitor and the dial-up window show, so that it lies over them however slowly they start
# (the dial-up window, slower than the phone on a busy machine, came up over it).
for _ in $(seq 1200); do
    waiting=0
    for pid in "${shown_first[@]}"; do
        [ -e "$KV_DEVICE_ROOT/.screen/$pid.screen" ] || ! kill -0 "$pid" 2>/dev/null || waiting=1
    done
    [ "$waiting" = 0 ] && break
    sleep 0.1
done
# The SIM manager reaches the phone on the multiplexer's extra channel ("MUX4:"); with
# KV_RUN_CARDVALE=1 it starts beside the phone program, its screen in cardvale/. It starts
# once the phone program's start is over: started before the phone showed, it lay behind the
# phone program, which comes to the front as it starts, and nobody could reach it to give the
# phone its line back; started before the phone's start-up tip (a box that comes to the front
# as it opens, the last step of the start), it lay under the tip.
cardvale="$KV_DEVICE_ROOT/Program Files/Quorvane/Cardvale/Cardvale.exe"
host="$KV_DEVICE_ROOT/Program Files/Quorvane/Kestrune GSM/kvgsm.exe"
phone_started() {
    local screen pid
    for screen in "$KV_DEVICE_ROOT"/.screen/*.screen; do
        pid=${screen##*/}
        pid=${pid%.screen}
        [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" -ef "$host" ] || continue
        # Unticked, the tip is not shown and the start is over once the phone shows.
        [ "$("$build/bin/kvlayout" number 'Software\Quorvane\Kestrune GSM\Phone' TipNo)" = 0 ] &&
            return 0
        "$build/bin/kvlayout" dialog "$pid" && return 0
    done
    return 1
}
start_beside_phone() {
    for _ in $(seq 1200); do
        phone_started && exec "$@"
        sleep 0.1
    done
    echo "The phone program did not start; the SIM manager was not started." >&2
}
if [ -n "${KV_RUN_CARDVALE:-}" ] && [ -x "$cardvale" ]; then
    mkdir -p "${KV_SCREENSHOT_DIR:-$run}/cardvale"
    KV_SCREENSHOT_DIR="${KV_SCREENSHOT_DIR:-$run}/cardvale" start_beside_phone "$cardvale" \
        >"$run/cardvale.out" 2>&1 &
    booted+=($!)
    echo "Starting the SIM manager beside the phone program"
elif [ -x "$cardvale" ]; then
    echo "SIM manager: \"$cardvale\" (or KV_RUN_CARDVALE=1 make run)"
fi
"$host" || true
