#!/usr/bin/env bash
# `cmake --install` of the build tree into a fresh prefix: the programs, the
# libraries, the Notes ODBC driver and the systemd unit land where the unit
# and the README expect them, and an installed program runs from there alone.
#   install_check.sh BUILD-DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
fail() { echo "install_check: $*" >&2; exit 1; }
for program in tqscm tqengine tqengine95 tqsvc tqreg tqevents tqnsf tqmapistore tqmapiprofile tqrpc-credentials tqperf; do
  [ -x "$prefix/bin/$program" ] || fail "no program $prefix/bin/$program"
done
for lib in libtqnsqln4.so libnsfdil.so libtqperfcnt.so; do
  [ -f "$prefix/lib/$lib" ] || fail "no library $prefix/lib/$lib"
done
unit=$prefix/lib/systemd/system/tqscm.service
[ -f "$unit" ] || fail "no unit $unit"
grep -qx "ExecStart=$prefix/bin/tqscm" "$unit" || fail "the unit does not start $prefix/bin/tqscm: $(grep ExecStart "$unit")"
# No test program, benchmark or test library is installed.
if ls "$prefix/bin" | grep -Eq 'test|bench|fuzz'; then fail "test programs installed: $(ls "$prefix/bin" | tr '\n' ' ')"; fi
# The installed programs find their libraries below the prefix, not in the build tree.
home=$(mktemp -d)
TQ_HOME=$home LD_LIBRARY_PATH= "$prefix/bin/tqreg" add 'HKLM\Software\Veltrane' /v Installed /d yes
[ "$(TQ_HOME=$home "$prefix/bin/tqreg" get 'HKLM\Software\Veltrane' /v Installed)" = yes ] || fail "tqreg did not run"
if ldd "$prefix/bin/tqengine" | grep -q "$build"; then fail "tqengine links into the build tree"; fi
rm -rf "$home"
echo "installed into $prefix"
