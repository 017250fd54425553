#!/usr/bin/env bash
# fetch_kernel.sh - the console test's kernel: Debian's, the package that
# linux-image-amd64 depends on, fetched with `apt-get download` and unpacked
# with `dpkg-deb -x` into the cache where the test looks for it
# (${XDG_CACHE_HOME:-~/.cache}/gliffen/linux), never installed as this
# machine's kernel. Prints the kernel's path; exit status 1 after one line
# saying why when it cannot (no apt, no network, no package list).
set -euo pipefail

cache="${XDG_CACHE_HOME:-$HOME/.cache}/gliffen/linux"
fail() { echo "fetch_kernel.sh: $*" >&2; exit 1; }
newest() { compgen -G "$cache/vmlinuz-*" | sort | tail -n 1; }

mkdir -p "$cache" || fail "cannot make $cache"
# The two console tests may start at once: one fetches, the other waits.
exec 9>"$cache/.lock"
flock 9
if kernel=$(newest) && [ -n "$kernel" ]; then echo "$kernel"; exit 0; fi

command -v apt-get >/dev/null && command -v dpkg-deb >/dev/null || fail "apt-get and dpkg-deb are needed"
kernel_package() { apt-cache depends linux-image-amd64 2>/dev/null | awk '/Depends: linux-image-/ {print $2; exit}'; }
package=$(kernel_package)
if [ -z "$package" ] && [ "$(id -u)" = 0 ]; then
  apt-get update -qq >/dev/null 2>&1 || true
  package=$(kernel_package)
fi
[ -n "$package" ] || fail "apt knows no linux-image-amd64 (run apt-get update as root)"

echo "fetching $package into $cache" >&2
unpack=$(mktemp -d)
trap 'rm -rf "$unpack"' EXIT
chmod 755 "$unpack"   # apt downloads as its own user
(cd "$unpack" && apt-get download -q "$package" >/dev/null 2>&1) || fail "apt-get download $package failed"
dpkg-deb -x "$unpack"/*.deb "$unpack/root" || fail "dpkg-deb could not unpack $package"
cp "$unpack"/root/boot/vmlinuz-* "$cache"/ || fail "$package holds no /boot/vmlinuz-*"
newest
