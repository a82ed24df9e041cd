#!/usr/bin/env bash
# Runs one end-to-end test against the real binary:
#   run_e2e.sh CORVANE_BINARY TEST_FILE.py
# A fresh Xvfb display, a private D-Bus session (which also starts the accessibility bus on
# demand) and a throw-away HOME and XDG directories for every test. The test itself runs with
# Debian's python3, which has dogtail; tests import corvane_e2e from this folder.
# Screenshots and the program's standard error of failed tests are kept in
# $CORVANE_E2E_OUTPUT (default: e2e-output/TEST_NAME under the current directory).
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 CORVANE_BINARY TEST_FILE.py" >&2
  exit 2
fi
binary=$(realpath "$1")
test_file=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
test_name=$(basename "$test_file" .py)

work=$(mktemp -d "${TMPDIR:-/tmp}/corvane-e2e.XXXXXX")
output=${CORVANE_E2E_OUTPUT:-"$PWD/e2e-output/$test_name"}
rm -rf "$output"
mkdir -p "$output"

# shellcheck source=../../scripts/lib/xvfb.sh
source "$root/scripts/lib/xvfb.sh"
start_xvfb
trap 'stop_xvfb; rm -rf "$work"' EXIT

mkdir -p "$work/home" "$work/config" "$work/data" "$work/cache" "$work/state" "$work/cwd"
mkdir -m 700 "$work/runtime"
export HOME="$work/home"
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
export XDG_STATE_HOME="$work/state" XDG_RUNTIME_DIR="$work/runtime"
export GDK_BACKEND=x11 GSETTINGS_BACKEND=memory
unset NO_AT_BRIDGE
# The toolkit keeps global allocations for the life of the process.
export ASAN_OPTIONS="detect_leaks=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export CORVANE_E2E_BINARY="$binary" CORVANE_E2E_WORK="$work" CORVANE_E2E_OUTPUT="$output"
export CORVANE_SOURCE_DIR="$root"
export PYTHONPATH="$here${PYTHONPATH:+:$PYTHONPATH}" PYTHONDONTWRITEBYTECODE=1

# DISPLAY is exported above, before the session bus starts, so that the accessibility
# registry started on that bus can reach the X server.
status=0
dbus-run-session -- /usr/bin/python3 "$test_file" || status=$?
if [ "$status" -ne 0 ]; then
  echo "e2e: $test_name failed (status $status); output kept in $output" >&2
fi
exit "$status"
