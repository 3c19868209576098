#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, where they are
# missing. Without root it only says what is missing.
# Usage: scripts/setup.sh [--tool]
set -euo pipefail

# --tool: only what building the tool needs; otherwise what the tests need too.
# scdoc builds the man pages; nlohmann-json writes the reports and reads the
# language server's messages.
packages=(cmake ninja-build g++ scdoc nlohmann-json3-dev)
if [ "${1:-}" != "--tool" ]; then
  packages+=(libgtest-dev tmux clang libclang-rt-14-dev time)
  # The tests of the man pages, the completion and the package.
  packages+=(man-db bash-completion pkg-config dpkg-dev)
  # The language server's test with a real editor.
  packages+=(neovim)
  # The end-to-end test of the real keyboard-line backends boots a kernel
  # under QEMU; it fetches Debian's kernel package itself, without installing it.
  packages+=(qemu-system-x86 qemu-system-data busybox-static)
fi

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "setup: missing packages (install them as root): ${missing[*]}" >&2
  exit 0
fi
echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
