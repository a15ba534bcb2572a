#!/usr/bin/env bash
# Installs what Quavix needs to build, test and run on Debian 12, from Debian's packages only.
# Idempotent: packages already present are left alone. Uses sudo when not run as root.
# Usage: scripts/install-deps.sh [run]
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libpulse-dev portaudio19-dev libasound2-dev libjack-jackd2-dev
  pulseaudio pulseaudio-utils libasound2-plugins
  pipewire wireplumber pipewire-pulse dbus
  sox xvfb xauth
  libspandsp-dev
  libsndfile1-dev ffmpeg
  # bench/score-paths.sh: ffmpeg's AMR-NB encoder (Debian builds it only into the extra codecs)
  libavcodec-extra
  espeak-ng fluidsynth fluid-soundfont-gm multimon-ng python3
  librsvg2-bin imagemagick xdotool
  help2man desktop-file-utils appstream dpkg-dev file bash-completion
  pybind11-dev python3-pybind11 python3-dev python3-numpy python3-pandas python3-distributed python3-pytest
  # bench/batch-rss.sh: the maximum resident set size of a run
  time
  # network captures: libpcap reads them; tcpdump and tshark beside it in the capture bench
  libpcap-dev tcpdump tshark
  # the GStreamer plugin: its build, gst-launch-1.0 and the bus from Python in its tests, and
  # dtmfdetect (plugins-bad) beside it in the bench
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-tools gstreamer1.0-plugins-base
  gstreamer1.0-plugins-good gstreamer1.0-plugins-bad python3-gst-1.0
)

# scripts/install-deps.sh run: only what building and running the dialog and quavix-decode take
# (scripts/run.sh), without the test servers, peers and media tools above, nor their recommends.
recommends=()
if [ "${1:-}" = run ]; then
  packages=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev libgl-dev libgtest-dev libgmock-dev
    libpulse-dev portaudio19-dev libasound2-dev libjack-jackd2-dev libsndfile1-dev libpcap-dev
  )
  recommends=(--no-install-recommends)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
echo "Installing: ${missing[*]}" >&2
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${recommends[@]}" "${missing[@]}" >/dev/null
