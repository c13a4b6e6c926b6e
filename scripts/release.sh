#!/usr/bin/env bash
# Packs the staged application, signs the package with minisign and writes
# the release manifest, all into $BUILD_DIR/release/.
#
#   QUILLON_SIGNING_KEY           the minisign secret-key file's text (or it
#                                 as Base64); required, never written to the tree
#   QUILLON_SIGNING_KEY_PASSWORD  its password, when the key has one
#   QUILLON_RELEASE_BASE_URL      https URL the package will be served from;
#                                 default: the update endpoint's folder
#   QUILLON_RELEASE_NOTES         the manifest's notes
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
stage="$build/stage"
out="$build/release"

if [ -z "${QUILLON_SIGNING_KEY:-}" ]; then
  echo "QUILLON_SIGNING_KEY is not set: give the minisign secret key's text" >&2
  exit 1
fi
for f in "$stage/quillon" "$stage/bin/Quillon.Api.exe"; do
  [ -x "$f" ] || { echo "missing $f: build first" >&2; exit 1; }
done

cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
endpoint=$(cache_value QUILLON_UPDATE_ENDPOINT)
pubkey=$(cache_value QUILLON_UPDATE_PUBKEY)
base_url=${QUILLON_RELEASE_BASE_URL:-${endpoint%/*}}
case "$base_url" in https://*) ;; *) echo "the package URL must be https: $base_url" >&2; exit 1 ;; esac

version=$(sed -n 's/.*kVersion = "\([^"]*\)".*/\1/p' host/config/app_config.cpp)
case "$(uname -m)" in x86_64) platform=linux-x86_64 ;; aarch64) platform=linux-aarch64 ;; *) platform=linux-unknown ;; esac
package="quillon-$version-$platform.tar.gz"

secrets=$(mktemp -d)
trap 'rm -rf "$secrets"' EXIT
chmod 700 "$secrets"
key="$secrets/key"
if printf '%s' "$QUILLON_SIGNING_KEY" | grep -q 'untrusted comment'; then
  printf '%s\n' "$QUILLON_SIGNING_KEY" >"$key"
else
  printf '%s' "$QUILLON_SIGNING_KEY" | base64 -d >"$key"
fi
printf '%s' "$pubkey" | base64 -d >"$secrets/key.pub"

mkdir -p "$out"
tar -czf "$out/$package" --owner=0 --group=0 -C "$stage" quillon bin/Quillon.Api.exe
rm -f "$out/$package.minisig"
sign=(minisign -S -s "$key" -m "$out/$package" -x "$out/$package.minisig" -t "quillon $version $platform")
if [ -n "${QUILLON_SIGNING_KEY_PASSWORD:-}" ]; then
  printf '%s\n' "$QUILLON_SIGNING_KEY_PASSWORD" | "${sign[@]}" >/dev/null
else
  "${sign[@]}" </dev/null >/dev/null
fi
# A package the built host would refuse is no release.
if ! minisign -V -q -p "$secrets/key.pub" -m "$out/$package" -x "$out/$package.minisig"; then
  echo "the signing key does not match QUILLON_UPDATE_PUBKEY of $build" >&2
  exit 1
fi

VERSION="$version" PLATFORM="$platform" URL="$base_url/$package" PKG="$out/$package" NOTES="${QUILLON_RELEASE_NOTES:-}" \
  /usr/bin/python3 - "$out/latest.json" <<'PY'
import base64, datetime, json, os, sys
pkg = os.environ["PKG"]
manifest = {
    "version": os.environ["VERSION"],
    "notes": os.environ["NOTES"] or None,
    "date": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ"),
    "platforms": {
        os.environ["PLATFORM"]: {
            "url": os.environ["URL"],
            "signature": base64.b64encode(open(pkg + ".minisig", "rb").read()).decode(),
            "size": os.path.getsize(pkg),
        }
    },
}
with open(sys.argv[1], "w") as f:
    json.dump(manifest, f, indent=2)
    f.write("\n")
PY
echo "Release $version: $out/$package, $out/latest.json"
