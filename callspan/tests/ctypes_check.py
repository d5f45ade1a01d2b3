#!/usr/bin/python3
# Checks the DLL-call Xtra against Python's ctypes, an independent reading of
# the same C library: structure sizes under packing, and call results.
# Usage: ctypes_check.py XTRAHOST XTRA_FOLDER LIBKAVTEST
import ctypes
import subprocess
import sys
import tempfile

xtrahost, xtras, libpath = sys.argv[1:4]
lib = ctypes.CDLL(libpath)
c = ctypes

def struct(fields, pack):
    attrs = {"_fields_": [("f%d" % i, t) for i, t in enumerate(fields)]}
    if pack:
        attrs["_pack_"] = pack
    return type("S", (c.Structure,), attrs)

# Formats whose inline arrays have elements aligned like their size agree with C.
layouts = [
    ("{B D W}", [c.c_uint8, c.c_uint32, c.c_uint16]),
    ("{B Q}", [c.c_uint8, c.c_double]),
    ("{W B D B}", [c.c_uint16, c.c_uint8, c.c_int32, c.c_uint8]),
    ("{B (3 W) Q}", [c.c_uint8, c.c_uint16 * 3, c.c_double]),
    ("{B {B D} W}", [c.c_uint8, None, c.c_uint16]),
    ("{F s4 B}", [c.c_float, c.c_char_p, c.c_uint8]),
    ("{B *D [2 Q]}", [c.c_uint8, c.c_void_p, c.c_void_p]),
]
cases = []
for fmt, fields in layouts:
    for pack in (1, 2, 4, 8, 16):
        fs = [struct([c.c_uint8, c.c_int32], pack) if f is None else f for f in fields]
        cases.append((fmt, pack, c.sizeof(struct(fs, pack))))

calls = [
    ("kt_add", "D D", "[2, 40]", "d", lambda: lib.kt_add(2, 40)),
    ("kt_minus_one", "", "[]", "d", lambda: lib.kt_minus_one()),
    ("kt_bytes", "B W", "[511, 74565]", "d", lambda: lib.kt_bytes(511 & 0xFF, 74565 & 0xFFFF)),
    ("abs", "D", "[-9]", "d", lambda: c.CDLL("libc.so.6").abs(-9)),
]

lines = ['x = new(xtra "kavCallSpan")']
for fmt, pack, _ in cases:
    lines.append('put x.kavcMemSizeOf("%s", %d)' % (fmt, pack))
lines.append('x.kavcDllLoad("%s")' % libpath)
for fn, af, args, rf, _ in calls:
    if fn == "abs":
        lines.append('x.kavcDllLoad("libc.so.6")')
    lines.append("r = []")
    lines.append('x.kavcCallDllFun("%s", "%s", %s, "%s", r)' % (fn, af, args, rf))
    lines.append("put r")

with tempfile.NamedTemporaryFile("w", suffix=".lingo") as script:
    script.write("\n".join(lines) + "\n")
    script.flush()
    out = subprocess.run([xtrahost, "--xtras", xtras, script.name], capture_output=True, text=True, check=True)
got = [l[3:] for l in out.stdout.splitlines() if l.startswith("-- ")]

fail = 0
for (fmt, pack, size), g in zip(cases, got):
    if str(size) != g:
        print("size of %s at packing %d: ctypes %d, Xtra %s" % (fmt, pack, size, g))
        fail = 1
for (fn, _, _, _, ref), g in zip(calls, got[len(cases):]):
    if "[%d]" % ref() != g:
        print("%s: ctypes %d, Xtra %s" % (fn, ref(), g))
        fail = 1
if len(got) != len(cases) + len(calls):
    print("expected %d results, got %d:\n%s%s" % (len(cases) + len(calls), len(got), out.stdout, out.stderr))
    fail = 1
print("%d sizes and %d calls checked" % (len(cases), len(calls)))
sys.exit(fail)
