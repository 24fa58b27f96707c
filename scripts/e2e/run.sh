#!/usr/bin/env bash
# Plays one end-to-end scenario (scripts/e2e/scenarios/<name>.sh) against the built app; each is
# its own CTest entry under the label "e2e":
#
#   bash scripts/e2e/run.sh <name>                 # BUILD_DIR defaults to build/
#   E2E_CPU_SECONDS=5 bash scripts/e2e/run.sh ...  # shorter CPU measurements (20 s by default)
#
# Screenshots, recordings and logs go to $BUILD_DIR/e2e/<name>/ (the artefacts).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../common.sh"

SCENARIO="${1:?usage: run.sh <scenario>}"
SCENARIO_FILE="$PROJECT_ROOT/scripts/e2e/scenarios/$SCENARIO.sh"
[ -f "$SCENARIO_FILE" ] || { echo "no scenario $SCENARIO_FILE" >&2; exit 2; }
BUILD_DIR="$(cd "${BUILD_DIR:-$PROJECT_ROOT/build}" && pwd -P)"

source "$PROJECT_ROOT/scripts/e2e/harness.sh"
trap stop_started EXIT
trap 'exit 130' INT TERM

source "$SCENARIO_FILE"
end_scenario
