#!/usr/bin/env bash
# The language server's diagnostics against `tkldr --check` on the same text:
# a stencil of 60,000 lines (230 keys, mostly comments, an error on its last
# line), whose diagnostics after a keystroke must come within 1.2 times what
# --check takes, and a full-size stencil (230 keys, an image near 32K), whose
# diagnostics after a keystroke must come within 2 ms. A keystroke is one
# letter added at the end, sent as the range it changes; the same change
# sent as the whole text, as a client without ranged changes does, is shown
# beside it. The server's time runs from the client's message going out to
# the diagnostics coming back; it is the best of ten, and --check's the best
# of ten runs of the whole tool.
# Usage: bench/lsp.sh [TKLDR] [SERVER COMMAND...]
set -euo pipefail
tool=$(realpath "${1:-build/tkldr}")
shift || true
if [ $# -gt 0 ]; then
  server=("$@")
elif grep -q -- '--lsp' <<<"$("$tool" --help 2>&1)"; then # read whole: no SIGPIPE under pipefail
  server=("$tool" --lsp)
else
  # Before the tool has the mode: the test build's server, the same code.
  server=("$(dirname "$tool")/tests/lsp/lsp_server")
fi
bench=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
# The same full-size stencil as bench/translate.sh's.
python3 "$bench/full_stencil.py" full.tpd

python3 - long.tpd <<'PY'
import sys
words = b"the quick brown fox jumps over the lazy dog "
with open(sys.argv[1], "wb") as f:
    f.write(b"<0>\r\n<DELAY=20>\r\n")
    lines = 2
    for k in range(1, 231):
        f.write(b"<%d>" % k + words[:20] + b"<ENTER>\r\n")
        lines += 1
        for n in range(259):
            f.write(b"<REM line %d of key %d: what the key is for>\r\n" % (n, k))
            lines += 1
        if k == 230:
            break
    while lines < 59999:
        f.write(b"<REM the end of the stencil>\r\n")
        lines += 1
    f.write(b"<1><FOO>\r\n")
PY

best_check() {
  python3 - "$tool" "$1" <<'PY'
import subprocess, sys, time
best = None
for _ in range(10):
    t = time.perf_counter()
    subprocess.run([sys.argv[1], "--check", sys.argv[2]], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    t = time.perf_counter() - t
    best = t if best is None else min(best, t)
print("%.2f" % (best * 1000))
PY
}

# Prints the best times in ms of: opening the file, a keystroke sent as its
# range, and the same keystroke sent as the whole text.
best_server() {
  python3 - "$1" "${server[@]}" <<'PY'
import json, re, subprocess, sys, time
text = open(sys.argv[1], "rb").read().decode("utf-8")
p = subprocess.Popen(sys.argv[2:], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
def encode(message):
    body = json.dumps(message).encode()
    return b"Content-Length: %d\r\n\r\n" % len(body) + body
def send(message):
    # Encoded before the clock starts: the client's own work is not the server's.
    p.stdin.write(message if isinstance(message, bytes) else encode(message))
    p.stdin.flush()
def receive():
    length = None
    while True:
        line = p.stdout.readline()
        if line == b"\r\n":
            break
        if line.lower().startswith(b"content-length:"):
            length = int(line.split(b":")[1])
    return json.loads(p.stdout.read(length))
def until_diagnostics():
    while True:
        m = receive()
        if m.get("method") == "textDocument/publishDiagnostics":
            return m
send({"jsonrpc": "2.0", "id": 1, "method": "initialize", "params": {"capabilities": {}}})
receive()
uri = "untitled:bench"
best_open = best_change = best_whole = None
opened = encode({"jsonrpc": "2.0", "method": "textDocument/didOpen",
                 "params": {"textDocument": {"uri": uri, "languageId": "tpd", "version": 1, "text": text}}})
# A keystroke: one letter more at the end of the text.
lines = re.split(r"\r\n|\r|\n", text)
end = {"line": len(lines) - 1, "character": len(lines[-1].encode("utf-16-le")) // 2}
keystroke = encode({"jsonrpc": "2.0", "method": "textDocument/didChange",
                    "params": {"textDocument": {"uri": uri, "version": 2},
                               "contentChanges": [{"range": {"start": end, "end": end}, "text": "a"}]}})
whole = encode({"jsonrpc": "2.0", "method": "textDocument/didChange",
                "params": {"textDocument": {"uri": uri, "version": 3},
                           "contentChanges": [{"text": text + "a"}]}})
def timed(message):
    t = time.perf_counter()
    send(message)
    d = until_diagnostics()
    return time.perf_counter() - t, d
for version in range(10):
    t, d = timed(opened)
    best_open = t if best_open is None else min(best_open, t)
    t, _ = timed(keystroke)
    best_change = t if best_change is None else min(best_change, t)
    t, _ = timed(whole)
    best_whole = t if best_whole is None else min(best_whole, t)
    send({"jsonrpc": "2.0", "method": "textDocument/didClose", "params": {"textDocument": {"uri": uri}}})
    until_diagnostics()
send({"jsonrpc": "2.0", "id": 2, "method": "shutdown"})
receive()
send({"jsonrpc": "2.0", "method": "exit"})
status = p.wait()
print("%.2f %.2f %.2f %d %d" % (best_open * 1000, best_change * 1000, best_whole * 1000,
                              len(d["params"]["diagnostics"]), status))
PY
}

long_lines=$(python3 -c 'import sys; print(open(sys.argv[1], "rb").read().count(b"\n"))' long.tpd)
long_bytes=$(stat -c %s long.tpd)
full_image=$("$tool" --list full.tpd 2>/dev/null | grep -oE '^[0-9]+ bytes' || echo "unknown")
check_long=$(best_check long.tpd)
read -r open_long change_long whole_long count_long status_long <<<"$(best_server long.tpd)"
check_full=$(best_check full.tpd)
read -r open_full change_full whole_full count_full status_full <<<"$(best_server full.tpd)"

echo "server: ${server[*]}"
echo "60,000-line stencil ($long_lines lines, $long_bytes bytes, $count_long diagnostics):"
echo "  tkldr --check    ${check_long} ms"
echo "  server, open     ${open_long} ms"
echo "  server, change   ${change_long} ms (the whole text sent: ${whole_long} ms)"
python3 -c 'import sys; c, g = map(float, sys.argv[1:]); print("  ratio to --check: change %.2f (goal 1.20 or less): %s" % (g / c, "met" if g <= 1.2 * c else "NOT MET"))' \
  "$check_long" "$change_long"
echo "full-size stencil (230 keys, image of $full_image, $count_full diagnostics):"
echo "  tkldr --check    ${check_full} ms"
echo "  server, open     ${open_full} ms"
echo "  server, change   ${change_full} ms (the whole text sent: ${whole_full} ms)"
python3 -c 'import sys; g = float(sys.argv[1]); print("  goal 2 ms: %s" % ("met" if g <= 2 else "NOT MET"))' "$change_full"
echo "server exit statuses after shutdown and exit: $status_long $status_full"
