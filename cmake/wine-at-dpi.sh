#!/bin/sh
# Runs a Windows test program under Wine in a prefix of its own whose screen
# reports the given DPI, so that programs and hosted editors start at that scale.
# Usage: wine-at-dpi.sh PREFIX DPI PROGRAM [ARGUMENTS...]
prefix="$1"
dpi="$2"
shift 2
export WINEPREFIX="$prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export HOME="$prefix-home"
export KESTRIVAUNE_EXPECTED_DPI="$dpi"
mkdir -p "$HOME"
[ -f "$HOME/.asoundrc" ] || printf 'pcm.!default { type null }\nctl.!default { type hw card 0 }\n' > "$HOME/.asoundrc"
(
  flock 9
  if [ ! -f "$WINEPREFIX/.kestrivaune-dpi-$dpi" ]; then
    wineboot -i >/dev/null 2>&1
    wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
    wineserver -w
    touch "$WINEPREFIX/.kestrivaune-dpi-$dpi"
  fi
) 9>"$prefix.lock"
wine "$@" </dev/null
status=$?
wineserver -k
exit $status
