#!/bin/sh
# Installs the Debian 12 packages the builds need, only those that are missing.
set -e
packages="cmake g++ make googletest libbenchmark-dev g++-mingw-w64-x86-64-posix wine wine64 xvfb xauth \
fonts-dejavu-core fonts-noto-cjk fonts-symbola clang libclang-rt-14-dev \
gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav chromium sox ffmpeg"
missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
echo "Installing:$missing"
if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing
