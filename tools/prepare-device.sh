#!/usr/bin/env bash
# Makes $KV_DEVICE_ROOT the handheld `make run` uses. The journey tests prepare their device
# roots with it too.
#
#   prepare-device.sh install <build>       installs the installer's package unless the root
#                                           holds it already (an update keeps the user's
#                                           settings), seeds the factory buttons, the
#                                           simulator's settings and the sample contacts;
#                                           prints "installed" or "unchanged"
#   prepare-device.sh port <build> <tty>    points the port switch at the phone's terminal and
#                                           the phone program at the multiplexer's command
#                                           channel; prints the terminal's handheld port
set -euo pipefail
step=${1:?install or port}
build=$(cd "${2:?build directory}" && pwd)
source_dir=$(cd "$(dirname "$0")/.." && pwd)
: "${KV_DEVICE_ROOT:?KV_DEVICE_ROOT names the device root}"

if [ "$step" = port ]; then
    port=$("$build/bin/kvlayout" port "${3:?the phone terminal}")
    # The phone program reaches the phone through the multiplexer's command channel: the port
    # switch program owns the phone's port, the device manager serves "MUX1:" to "MUX4:".
    seed=$(mktemp)
    trap 'rm -f "$seed"' EXIT
    printf '[HKEY_LOCAL_MACHINE\\Software\\Quorvane\\Lanebraid]\n"Port"=sz:%s\n"FriendlyName"=sz:Serial Cable on %s\n' \
        "$port" "$port" >"$seed"
    printf '\n[HKEY_LOCAL_MACHINE\\Software\\Quorvane\\Kestrune GSM\\GsmCore\\Devices\\Default]\n"ComPort"=sz:MUX2:\n"VirtualPort"=dword:00000001\n' \
        >>"$seed"
    "$build/bin/kvlayout" seed "$seed" >/dev/null
    echo "$port"
    exit 0
fi

if [ ! -x "$build/bin/Cratewise" ]; then
    echo "The installer is not in $build." >&2
    exit 1
fi
mkdir -p "$KV_DEVICE_ROOT"
# What was installed last is stamped (the package and the seeds, by size and time of change):
# when nothing changed, the root is left as it is (installing walks the whole root), unless
# the suite's program is gone from it.
seeds=("$source_dir/host/factory/buttons.reg" "$source_dir/host/factory/simulator.reg"
    "$source_dir/platform/dialup/seed/connection.reg" "$source_dir/platform/store/seed/contacts.txt")
stamp="$KV_DEVICE_ROOT/.installed-package"
prepared=$(stat -L -c '%n %s %.9Y' "$build/bin/Cratewise" "${seeds[@]}")
host="$KV_DEVICE_ROOT/Program Files/Quorvane/Kestrune GSM/kvgsm.exe"
if [ "$(cat "$stamp" 2>/dev/null)" = "$prepared" ] && [ -e "$host" ]; then
    echo "unchanged"
    exit 0
fi
rm -f "$stamp"
"$build/bin/crateinstall" "$build/bin/Cratewise" --keep-values >/dev/null
# The talk and end keys answer and end calls, unless the user has bound the buttons already.
if ! "$build/bin/kvlayout" has 'Software\Quorvane\Kestrune GSM\UI' ButtonCount; then
    "$build/bin/kvlayout" seed "${seeds[0]}"
fi
"$build/bin/kvlayout" seed "${seeds[1]}"
# A default data connection for the dial-up window, once; the GSM applet changes it.
if ! "$build/bin/kvlayout" has 'SOFTWARE\Microsoft\ConnMgr\Providers\{7C4B7A38-5FF7-4bc1-80F6-5DA7870BB1AA}\Connections\Internet' DestId; then
    "$build/bin/kvlayout" seed "${seeds[2]}"
fi
"$build/bin/kvcontacts" seed "${seeds[3]}" >/dev/null
echo "$prepared" >"$stamp"
echo "installed"
