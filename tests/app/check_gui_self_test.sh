#!/bin/sh
# Runs the program's GUI self-test into FOLDER and passes only when the
# report's last line says that every check passed (exit code 1 alone could
# also mean that the windows could not be created), the folder holds the
# report and the six screenshots and nothing else, and the user's UI
# preferences file in the Wine prefix is as it was before the run.
# Usage: check_gui_self_test.sh EMULATOR PREFIX PROGRAM FOLDER
emulator="$1"
prefix="$2"
program="$3"
folder="$4"
prefs() {
  for f in "$prefix"/drive_c/users/*/AppData/Roaming/Kestrivaune/ui_prefs.cfg; do
    [ -f "$f" ] && cat "$f" && return
  done
  echo "(no preferences file)"
}
rm -rf "$folder"
mkdir -p "$folder"
"$emulator" cmd /c exit
before=$(prefs)
"$emulator" "$program" --gui-self-test "Z:$folder"
status=$?
report="$folder/gui_self_test_report.txt"
[ -f "$report" ] || { echo "no report in $folder"; exit 1; }
grep -q '^OVERALL: ALL WINDOWS HIGH-DPI GUI GATES PASSED (0 FAILURES)$' "$report" || { tail -n 1 "$report"; exit 1; }
files=$(ls "$folder" | tr '\n' ' ')
expected="01_win_150dpi_default_ko.png 02_win_150dpi_mode_b_dimmed.png 03_win_150dpi_lang_dropdown.png 04_win_150dpi_zoom_dropdown.png 05_win_150dpi_preset_browser.png 07_win_1080p_150dpi_laptop_fit.png gui_self_test_report.txt "
[ "$files" = "$expected" ] || { echo "the folder holds: $files"; exit 1; }
after=$(prefs)
[ "$before" = "$after" ] || { echo "preferences changed from '$before' to '$after'"; exit 1; }
exit $status
