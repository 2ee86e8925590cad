#!/usr/bin/env bash
# Makes DIR (in a build folder) the browser tests' npm packages (puppeteer-core, pinned by
# the lock file). They are installed once for each lock file, into a cache outside the
# clone beside the toolkit's, which every build folder links to: the plain and the
# sanitizer builds' tests and the benchmarks share one install.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dir=$1
key=$(sha256sum "$here/package-lock.json" | cut -c1-12)
cache=${XDG_CACHE_HOME:-$HOME/.cache}/wxorvalis/web-node-$key
mkdir -p "$(dirname "$cache")"
# One install at a time, also when two builds' tests start at once.
exec 9>"$cache.lock"
flock 9
if [ ! -d "$cache/node_modules" ]; then
  rm -rf "$cache.partial"
  mkdir -p "$cache.partial"
  cp "$here/package.json" "$here/package-lock.json" "$cache.partial/"
  # What npm's own cache holds already is taken from there without asking the registry.
  (cd "$cache.partial" && npm ci --no-audit --no-fund --ignore-scripts --prefer-offline)
  mv "$cache.partial" "$cache"
fi
[ -L "$dir" ] || rm -rf "$dir"
ln -sfn "$cache" "$dir"
