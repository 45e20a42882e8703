#!/usr/bin/env bash
# Installs the Debian packages the workbench needs to build, run and test,
# only when one of them is missing. Runs apt-get as root, or through sudo.
# (pulseaudio and pulseaudio-utils serve tools/listening-check.sh only.)
set -euo pipefail
packages=(g++ cmake make pkg-config libgtest-dev libgmock-dev libbenchmark-dev
          qt6-base-dev fonts-ipafont-gothic xvfb xauth clang libclang-rt-dev locales-all
          fonts-urw-base35 libsndfile1-dev libcli11-dev nlohmann-json3-dev qt6-multimedia-dev
          python3-pywt python3-numpy espeak-ng parallel alsa-utils sound-theme-freedesktop libfftw3-dev
          slurmctld slurmd slurm-client munge pulseaudio pulseaudio-utils)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi
