#!/bin/bash
# Unpacks the uncompressed kernel ELF from a bzImage (vmlinuz), so QEMU can
# boot it straight through PVH. The payload sits somewhere inside the image
# behind the decompressor stub: try every offset where a known compression
# magic appears until one decompresses to an ELF file.
# Usage: extract-vmlinux.sh VMLINUZ OUT
set -euo pipefail
in=$1
out=$2
tmp=$(mktemp)
trap 'rm -f "$tmp"' EXIT

try() { # magic-as-grep-pattern decompressor...
    local pattern=$1
    shift
    local off
    for off in $(LC_ALL=C grep -obUaP "$pattern" "$in" | cut -d: -f1); do
        # Trailing bytes after the stream make the decompressors complain;
        # what counts is whether an ELF came out.
        tail -c +$((off + 1)) "$in" | "$@" >"$tmp" 2>/dev/null || true
        if [ "$(head -c 4 "$tmp" | od -An -tx1 | tr -d ' \n')" = 7f454c46 ]; then
            mv "$tmp" "$out"
            return 0
        fi
    done
    return 1
}

try '\xfd7zXZ\x00' xz -dc ||
    try '\x28\xb5\x2f\xfd' zstd -dc ||
    try '\x1f\x8b\x08' gzip -dc ||
    try '\x5d\x00\x00\x00' xz -dc --format=lzma ||
    try '\x02\x21\x4c\x18' lz4 -dc ||
    {
        echo "extract-vmlinux: no compressed kernel found in $in" >&2
        exit 1
    }
