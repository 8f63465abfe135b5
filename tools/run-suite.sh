#!/usr/bin/env bash
# Starts the suite from a release build.
set -euo pipefail
build=${1:?build directory}
echo "The phone host program is not built yet, so there is nothing to run."
echo "Built so far: the platform layer$( [ -x "$build/tools/phonesim/phonesim" ] && echo " and the phone simulator ($build/tools/phonesim/phonesim)")."
exit 1
