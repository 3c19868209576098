#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, where they are
# missing. Without root it only says what is missing.
# Usage: scripts/setup.sh [--tool]
set -euo pipefail

# --tool: only what building the tool needs; otherwise what the tests need too.
# scdoc builds the man pages; nlohmann-json writes the reports and reads the
# language server's messages; nettle hashes the history's images;
# libxkbcommon-dev and xkb-data give --layout the system's keyboard layouts,
# libx11-data the compose rules of their dead keys.
packages=(cmake ninja-build g++ scdoc nlohmann-json3-dev nettle-dev libxkbcommon-dev xkb-data libx11-data
          pkg-config)
if [ "${1:-}" != "--tool" ]; then
  packages+=(libgtest-dev tmux clang clang-format time)
  # The test of the files under failing system calls injects the faults with strace.
  packages+=(strace)
  # The tests of the man pages, the completion and the package.
  packages+=(man-db bash-completion dpkg-dev)
  # The language server's tests with real editors: Neovim, and Emacs with Eglot.
  packages+=(neovim emacs-nox elpa-eglot)
  # The test of --draw renders its picture.
  packages+=(librsvg2-bin)
  # The end-to-end test of the real keyboard-line backends boots a kernel
  # under QEMU; it fetches Debian's kernel package itself, without installing it.
  packages+=(qemu-system-x86 qemu-system-data busybox-static)
fi

updated=false
install_missing() {
  local missing=() package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup: missing packages (install them as root): ${missing[*]}" >&2
    return 0
  fi
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $updated || apt-get update -qq
  updated=true
  apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
}

install_missing "${packages[@]}"

# The fuzzers link the sanitizer and fuzzer runtime of the very clang that
# builds them, whichever version the system's clang++ is.
if [ "${1:-}" != "--tool" ] && command -v clang++ >/dev/null; then
  clang_major=$(clang++ -dumpversion | cut -d. -f1)
  install_missing "libclang-rt-$clang_major-dev"
fi
