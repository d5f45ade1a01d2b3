#!/usr/bin/python3
# Checks the DLL-call Xtra against Python's ctypes, an independent reading of
# the same C libraries: structure sizes under packing, call results, the bytes
# that texts and packed structures by value arrive as, and texts behind
# foreign pointers.
# Usage: ctypes_check.py XTRAHOST XTRA_FOLDER LIBKAVTEST LIBKAVECHO
import ast
import ctypes
import subprocess
import sys
import tempfile

xtrahost, xtras, libpath, echopath = sys.argv[1:5]
lib = ctypes.CDLL(libpath)
echo = ctypes.CDLL(echopath)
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

# Texts and packed structures by value: the echo library copies the bytes it
# received to an out block; ctypes reads them back at the C compiler's offsets.
u8, u16, u32, i32, f32, f64 = c.c_uint8, c.c_uint16, c.c_uint32, c.c_int32, c.c_float, c.c_double
def chars(n):
    return struct([c.c_char * n], 0)
big = [u8, u8, u32, f32, f64, u16]
big_values = [[1, 2, 0x11223344, 0.5, 3.125, 0x5566], 77]
echoes = [
    # function, format before the out block, packing, C parameter types, Lingo values
    ("ke_echo_text4", "S4 D", 8, [chars(4), i32], ["abcd", -5]),
    ("ke_echo_text4", "S4 D", 8, [chars(4), i32], ["ab", 6]),
    ("ke_echo_text12", "S12 S4", 8, [chars(12), chars(4)], ["hello, world", "tail"]),
    ("ke_echo_text20", "S20 D", 8, [chars(20), i32], ["twenty characters ok", 20]),
    ("ke_echo_p1", "{B D W B} D", 1, [struct([u8, u32, u16, u8], 1), i32], [[1, 0x01020304, 0x0506, 7], 99]),
    ("ke_echo_p1short", "{D B} S3", 1, [struct([u32, u8], 1), chars(3)], [[0x0A0B0C0D, 14], "xyz"]),
    ("ke_echo_p1big", "{B B D F Q W} D", 1, [struct(big, 1), i32], big_values),
    ("ke_echo_p1_late", "D D D D D {B D W B}", 1, [i32] * 5 + [struct([u8, u32, u16, u8], 1)],
     [1, 2, 3, 4, 5, [6, 7, 8, 9]]),
    ("ke_echo_p2", "{B D B} D", 2, [struct([u8, u32, u8], 2), i32], [[3, 0x7FFFFFFF, 4], -1]),
    ("ke_echo_p2short", "{D W} {D W}", 2, [struct([u32, u16], 2)] * 2, [[1, 2], [3, 4]]),
    ("ke_echo_p2big", "{B B D F Q W} D", 2, [struct(big, 2), i32], big_values),
    ("ke_echo_p4", "{F Q} D", 4, [struct([f32, f64], 4), i32], [[0.25, -2.5], 8]),
    ("ke_echo_p4short", "{F F W} D", 4, [struct([f32, f32, u16], 4), i32], [[1.5, 2.5, 3], 9]),
    ("ke_echo_p4big", "{B B D F Q W} D", 4, [struct(big, 4), i32], big_values),
]

# Packed structures returned by value: ctypes itself gets these wrong (it
# lays them out naturally for libffi), so the values are the C source's own.
returns = [
    ("ke_make_p1", "{B d W B}", 1, "[[1, 16909060, 1286, 7]]"),
    ("ke_make_p2short", "{d W}", 2, "[[168496141, 3599]]"),
    ("ke_make_p4", "{F Q}", 4, "[[0.2500, -2.5000]]"),
    ("ke_make_p4short", "{F F W}", 4, "[[1.5000, 2.5000, 3]]"),
]

def lingo(v):
    if isinstance(v, list):
        return "[" + ", ".join(lingo(x) for x in v) + "]"
    if isinstance(v, str):
        return '"%s"' % v
    return repr(v)

def fields(value):
    if isinstance(value, c.Structure):
        return [fields(getattr(value, f)) for f, _ in value._fields_]
    if isinstance(value, bytes):
        return value.rstrip(b"\0").decode()
    return getattr(value, "value", value)

def expected(types, values):
    out = []
    for t, v in zip(types, values):
        if issubclass(t, c.Structure):
            inner = v if isinstance(v, list) else [v.encode()]
            out.append(fields(t(*inner)))
        else:
            out.append(t(v).value)
    return out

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
lines.append('x.kavcDllLoad("%s")' % echopath)
for fn, fmt, pack, types, values in echoes:
    size = sum(c.sizeof(t) for t in types)
    lines.append("a = %s" % lingo(values + [[]]))
    lines.append('put x.kavcCallDllFun("%s", "%s [%d B]", a, "", r, %d)' % (fn, fmt, size, pack))
    lines.append("put a")
for fn, fmt, pack, _ in returns:
    lines.append("r = []")
    lines.append('x.kavcCallDllFun("%s", "", [], "%s", r, %d)' % (fn, fmt, pack))
    lines.append("put r")
lines.append("r = []")
lines.append('x.kavcCallDllFun("ke_text", "", [], "s5", r)')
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
rest = got[len(cases) + len(calls):]
for k, (fn, fmt, pack, types, values) in enumerate(echoes):
    rc, back = (rest[2 * k], rest[2 * k + 1]) if 2 * k + 1 < len(rest) else ("?", "[]")
    want = expected(types, values)
    received, at = [], 0
    if rc == "0":
        echoed = bytes(ast.literal_eval(back)[-1])
        for t in types:
            received.append(fields(t.from_buffer_copy(echoed, at)))
            at += c.sizeof(t)
    if rc != "0" or received != want:
        print("%s with %s at packing %d: sent %s, received %s (result %s)" % (fn, fmt, pack, want, received, rc))
        fail = 1
for k, (fn, fmt, pack, want) in enumerate(returns):
    g = rest[2 * len(echoes) + k] if 2 * len(echoes) + k < len(rest) else "?"
    if g != want:
        print("%s as %s at packing %d: C %s, Xtra %s" % (fn, fmt, pack, want, g))
        fail = 1
echo.ke_text.restype = c.c_char_p
if rest[-1:] != ['["%s"]' % echo.ke_text().decode()]:
    print("s5 of ke_text: ctypes %r, Xtra %s" % (echo.ke_text(), rest[-1:]))
    fail = 1
expected_count = len(cases) + len(calls) + 2 * len(echoes) + len(returns) + 1
if len(got) != expected_count:
    print("expected %d results, got %d:\n%s%s" % (expected_count, len(got), out.stdout, out.stderr))
    fail = 1
print("%d sizes, %d calls, %d by-value echoes, %d packed results checked"
      % (len(cases), len(calls), len(echoes), len(returns)))
sys.exit(fail)
