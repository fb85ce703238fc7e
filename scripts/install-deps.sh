#!/usr/bin/env bash
# Installs every build and test dependency from Debian's packages. Safe to run again.
set -euo pipefail
packages=(
  build-essential cmake ninja-build clang libclang-rt-dev
  libcli11-dev libicu-dev libcurl4-openssl-dev libssl-dev libarchive-dev
  zlib1g-dev nlohmann-json3-dev liburiparser-dev libgtest-dev
  # The programs the consumer checks (tests/consumers) open the exports with.
  libxml2-utils jing docbook5-xml default-jre-headless tidy pandoc cmark python3-docutils
  texlive-latex-base texlive-latex-recommended texlive-xetex texlive-lang-cyrillic
  texlive-lang-greek texlive-fonts-recommended texlive-bibtex-extra biber fonts-dejavu-core
  libreoffice-writer-nogui
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
