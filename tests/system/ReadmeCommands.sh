#!/usr/bin/env bash
# ReadmeCommands.sh <checkout> <build folder>
# Runs each command of the checkout's README.md as a new user would, from a working folder
# outside the checkout and without VX_MODULE_PATH or DISPLAY, against the given build: the
# README's "build/release" becomes that build, and a "scripts/build release <target> && " before a
# command is left out (the target is built). Each command is first found, as written, in the
# README, so that a command changed there without this test fails here. Prints one line per
# check; exits 1 when any failed.
set -uo pipefail
root="$1"
build="$(cd "$2" && pwd)"
readme="$root/README.md"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
unset VX_MODULE_PATH DISPLAY VX_REGISTRY_FILE
export XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/run" VX_SHELL_EXECUTE=record
mkdir -p "$work/run" && chmod 700 "$work/run"
cd "$work" || exit 1
failures=0

check() { # what, condition (a command)
    local what="$1"; shift
    if "$@"; then echo "ok: $what"; else echo "FAIL: $what"; failures=$((failures + 1)); fi
}
in_readme() { grep -qF -- "$1" "$readme"; }
has_line() { grep -qE -- "$2" <<<"$1"; }

# Runs a command, keeping its output (stdout and stderr) in $out and its exit code in $code.
run() {
    echo "run: $*"
    out="$("$@" 2>&1)"
    code=$?
    printf '%s\n' "$out" | sed 's/^/    /'
}

# scripts/run-tavrin: builds build/release's Tavrin, then execs it with the arguments given.
check "README: scripts/run-tavrin" in_readme "    scripts/run-tavrin"
check "scripts/run-tavrin execs build/release's Tavrin" \
    grep -qF 'exec "$root/build/release/apps/tavrin/Tavrin" "$@"' "$root/scripts/run-tavrin"
tavrin="$build/apps/tavrin/Tavrin"
run "$tavrin"
check "Tavrin: a normal close, exit code 1" test "$code" = 1
check "Tavrin: the screens showed the device" has_line "$out" '^attached: Hardware Connected$'
check "Tavrin: the PNG written to tavrin.png" has_line "$out" '^png: tavrin\.png$'
check "Tavrin: tavrin.png is a PNG" \
    test "$(head -c 8 tavrin.png 2>/dev/null | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a
check "Tavrin: first frame ms" has_line "$out" '^first frame ms: [0-9]+\.[0-9]$'
check "Tavrin: device shown ms" has_line "$out" '^device shown ms: [0-9]+\.[0-9]$'
check "Tavrin: exit code line" has_line "$out" '^exit code: 1$'
check "README: --help" in_readme '`--help`'
run "$tavrin" --help
check "Tavrin --help: exit code 0" test "$code" = 0
check "Tavrin --help: its options" has_line "$(tr '\n' ' ' <<<"$out")" \
    '^usage: Tavrin .*--help .*--offscreen .*--png FILE .*--seconds N '
check "README: --png" in_readme '`--png`'
run "$tavrin" --seconds 0 --png "$work/missing/window.png"
check "Tavrin: an unwritable PNG says why" \
    has_line "$out" "^png: not written: $work/missing/window\.png: No such file or directory$"

# The ASIO test host as written (ten seconds at the driver's preferred size). Its verdict may be
# a failure that only timing decides on a loaded machine (as in the test system.asio_host).
check "README: asio_host" in_readme \
    "    scripts/build release asio_host && build/release/apps/asio_host/asio_host"
run "$build/apps/asio_host/asio_host"
check "asio_host: a verdict that only timing can fail" has_line "$out" \
    '^result: (PASS|FAIL: ([0-9]+ discontinuities|[0-9]+ halves the kernel|the buffer indices did not alternate|[0-9]+ buffer switches where))'
check "asio_host: exit code 0 only on PASS" \
    test "$code" = "$(has_line "$out" '^result: PASS$' && echo 0 || echo 1)"

# The wake-up benchmark, with a tiny minimum time.
check "README: asio_wake_bench" in_readme \
    '`build/release/bench/asio_wake/asio_wake_bench --benchmark_min_time=S`'
run "$build/bench/asio_wake/asio_wake_bench" --benchmark_min_time=0.001
check "asio_wake_bench: exit code 0" test "$code" = 0
check "asio_wake_bench: every case ran" bash -c '! grep -q "ERROR OCCURRED" <<<"$1"' _ "$out"
check "asio_wake_bench: the driver cases ran" has_line "$out" '^DriverWake/'
check "asio_wake_bench: the alternating cases ran" has_line "$out" '^Alternating/'

echo "$failures failed"
[ "$failures" = 0 ]
