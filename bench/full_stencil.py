#!/usr/bin/env python3
"""Writes a full-size realistic stencil: 230 keys of text, key names, delays,
shifted characters and comments, whose image comes near the 32 KiB limit.
Usage: bench/full_stencil.py PATH"""
import random
import sys

random.seed(230)
words = ("select from where order group insert update delete values into join left "
         "right inner outer table index commit rollback begin end case when then else").split()
lines = [b"<0>", b"<DELAY=20>", b"<REM a full touchpad: every key defined, the image near its limit>"]
for key in range(1, 231):
    text = b""
    while len(text) < 125:
        text += random.choice(words).encode() + b" "
    lines.append(b"<%d><REM key %d>%s<ENTER><DELAY=50><EUP>!" % (key, key, text[:125]))
with open(sys.argv[1], "wb") as f:
    f.write(b"\r\n".join(lines) + b"\r\n")
