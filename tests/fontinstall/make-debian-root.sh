#!/usr/bin/env bash
# Make the boot test's Debian 12 root (systemd, udev, console-setup, kbd,
# initramfs-tools and Debian's kernel) in DIR, as root, with mmdebstrap.
# The root is built in DIR.new and renamed only when complete, so a run that
# was stopped leaves no half root for the test to take.
set -euo pipefail
dir=${1:?usage: make-debian-root.sh DIR}
rm -rf "$dir.new"
mkdir -p "$(dirname "$dir")"
mmdebstrap --mode=root --variant=minbase \
  --include=systemd-sysv,udev,console-setup,kbd,initramfs-tools,linux-image-amd64 \
  --dpkgopt='path-exclude=/usr/share/doc/*' --dpkgopt='path-exclude=/usr/share/man/*' \
  --customize-hook='echo gliffen > "$1/etc/hostname"' \
  --customize-hook='printf "/dev/vda / ext4 defaults 0 1\n" > "$1/etc/fstab"' \
  bookworm "$dir.new" http://deb.debian.org/debian
mv "$dir.new" "$dir"
