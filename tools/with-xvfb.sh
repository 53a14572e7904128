#!/bin/sh
# Runs a command with a private X display (Wine needs one for every window and
# every Direct2D target), then stops that display by its own process id.
display=99
while [ -e "/tmp/.X${display}-lock" ] || [ -e "/tmp/.X11-unix/X${display}" ]; do
  display=$((display + 1))
done
Xvfb ":${display}" -screen 0 3840x2160x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
tries=0
while [ ! -e "/tmp/.X11-unix/X${display}" ] && [ $tries -lt 100 ]; do
  sleep 0.1
  tries=$((tries + 1))
done
DISPLAY=":${display}" "$@"
status=$?
kill "$xvfb_pid" 2>/dev/null
wait "$xvfb_pid" 2>/dev/null
exit $status
