#!/usr/bin/env bash
# Plays the built standalone app end to end, as a performer would: every scenario of
# scripts/e2e/scenarios/ (the CTest entries labelled "e2e"), each under its own virtual display
# (Xvfb) and private JACK server, with keys and clicks through xdotool, the output recorded and
# measured by tolvane_e2e_analyse. See scripts/e2e/harness.sh.
#
#   bash scripts/e2e.sh                      # build if needed, then play every scenario
#   bash scripts/e2e.sh -R held-space        # further arguments go to ctest
#   E2E_CPU_SECONDS=5 bash scripts/e2e.sh    # shorter CPU measurements (20 s each by default)
#
# Screenshots, recordings and logs go to $BUILD_DIR/e2e/<scenario>/ (the artefacts). The last
# lines list the steps played again because their recording missed JACK cycles, with the counts.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

BUILD_DIR="${BUILD_DIR:-$PROJECT_ROOT/build}"
if [ ! -x "$BUILD_DIR/TolvaneSiren_artefacts/Release/Standalone/Tolvane Siren" ] || [ ! -x "$BUILD_DIR/tolvane_e2e_analyse" ]; then
  configure_and_build "$BUILD_DIR"
fi
# Installed once here, before scenarios that would each ask for them run side by side.
source "$PROJECT_ROOT/scripts/e2e/packages.sh"
install_e2e_packages

# One scenario at a time by default: side by side, each with its JACK server, recorder and app
# under measurement, they slowed each other into missed deadlines on a busy machine.
# E2E_PARALLEL=N runs N at once (each holds one of the eight entries of JACK's server registry).
cd "$BUILD_DIR"
mkdir -p e2e
touch e2e/.run-started
status=0
ctest -L e2e --no-tests=error --output-on-failure --parallel "${E2E_PARALLEL:-1}" "$@" || status=$?

# What the machine did to this run, also where the scenarios passed: the steps played again
# because a recording missed JACK cycles (with the counts), and the app started again because
# the JACK server could not create its client in time.
retaken=$(find e2e -mindepth 2 -maxdepth 2 -name summary.txt -newer e2e/.run-started -print0 \
  | xargs -0 -r grep -H -E 'taken again|judged on take|too busy|started again' | sed 's|^e2e/||; s|/summary.txt:| |' || true)
if [ -n "$retaken" ]; then
  echo "Steps taken again in this run:"
  echo "$retaken"
else
  echo "No step was taken again in this run."
fi
exit "$status"
