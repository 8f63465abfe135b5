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
# The package installed last is stamped by its checksum: an unchanged package is not installed
# again (that walks the whole device root), unless the suite's program is gone from it.
stamp="$KV_DEVICE_ROOT/.installed-package"
package=$(sha256sum <"$build/bin/Cratewise")
host="$KV_DEVICE_ROOT/Program Files/Quorvane/Kestrune GSM/kvgsm.exe"
if [ "$(cat "$stamp" 2>/dev/null)" != "$package" ] || [ ! -e "$host" ]; then
    rm -f "$stamp"
    "$build/bin/crateinstall" "$build/bin/Cratewise" --keep-values >/dev/null
    echo "$package" >"$stamp"
    echo "installed"
else
    echo "unchanged"
fi
# The talk and end keys answer and end calls, unless the user has bound the buttons already.
if ! "$build/bin/kvlayout" has 'Software\Quorvane\Kestrune GSM\UI' ButtonCount; then
    "$build/bin/kvlayout" seed "$source_dir/host/factory/buttons.reg"
fi
"$build/bin/kvlayout" seed "$source_dir/host/factory/simulator.reg"
# A default data connection for the dial-up window, once; the GSM applet changes it.
if ! "$build/bin/kvlayout" has 'SOFTWARE\Microsoft\ConnMgr\Providers\{7C4B7A38-5FF7-4bc1-80F6-5DA7870BB1AA}\Connections\Internet' DestId; then
    "$build/bin/kvlayout" seed "$source_dir/platform/dialup/seed/connection.reg"
fi
"$build/bin/kvcontacts" seed "$source_dir/platform/store/seed/contacts.txt" >/dev/null

