#!/usr/bin/env bash
# Installs what is missing on a fresh Debian 12 machine: apt packages, then the
# front end's npm packages. Quiet and quick when nothing is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

APT_PACKAGES=(
  build-essential cmake pkg-config ninja-build ccache mold
  googletest libgtest-dev libgmock-dev
  libcurl4-openssl-dev libsqlite3-dev libsqlitecpp-dev libssl-dev
  libboost-dev libboost-system-dev
  nlohmann-json3-dev libbrotli-dev libsodium-dev libarchive-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev
  chromium webkit2gtk-driver xvfb xauth openbox x11-utils xdotool imagemagick
  python3-httpbin python3-werkzeug python3-gi gir1.2-gtk-3.0 nghttp2-server openssl minisign
  curl ca-certificates procps
  clang-format clang-tidy-22
)

# One query for all: a package dpkg does not know is left out of its answer.
declare -A installed=()
while read -r name status; do
  if [ "$status" = "install ok installed" ]; then installed[$name]=1; fi
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${APT_PACKAGES[@]}" 2>/dev/null || true)
missing=()
for p in "${APT_PACKAGES[@]}"; do
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing apt packages: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# npm ci only when the lock file changed since the last install.
stamp=frontend/node_modules/.install-stamp
if [ ! -f "$stamp" ] || [ frontend/package-lock.json -nt "$stamp" ]; then
  echo "Installing front-end packages (npm ci)"
  (cd frontend && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error)
  touch "$stamp"
fi
