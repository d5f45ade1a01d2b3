#!/usr/bin/python3
"""Checks a framework Xtra from outside, without our host header: its dynamic
symbols (nm, readelf) and its entry points through ctypes, with the class
table decoded by struct and uuid.

usage: check_exports.py XTRA.so CLASS_ID:IID[,IID...] ...
"""
import ctypes
import struct
import subprocess
import sys
import uuid

CLASS_FACTORY = "00000001-0000-0000-c000-000000000046"
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)


def dynamic_symbols(path):
    out = subprocess.run(["nm", "-D", "--defined-only", path], check=True, capture_output=True, text=True).stdout
    return sorted(line.split()[-1] for line in out.splitlines() if line.strip())


def unique_symbols(path):
    out = subprocess.run(["readelf", "-W", "--dyn-syms", "-s", path], check=True, capture_output=True,
                         text=True).stdout
    return [line for line in out.splitlines() if "UNIQUE" in line]


HRESULT = ctypes.c_int32
ALLOC = ctypes.CFUNCTYPE(ctypes.c_void_p, ctypes.c_void_p, ctypes.c_uint32)
FREE = ctypes.CFUNCTYPE(HRESULT, ctypes.c_void_p, ctypes.c_void_p)
QUERY = ctypes.CFUNCTYPE(HRESULT, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p)
REF = ctypes.CFUNCTYPE(ctypes.c_uint32, ctypes.c_void_p)


class AllocatorVtbl(ctypes.Structure):
    _fields_ = [("query", QUERY), ("addref", REF), ("release", REF), ("alloc", ALLOC), ("free", FREE)]


class Allocator(ctypes.Structure):
    _fields_ = [("vtbl", ctypes.POINTER(AllocatorVtbl))]


class PyAllocator:
    """An allocator interface made of Python callbacks; can refuse every block."""

    def __init__(self, refuse=False):
        self.blocks = {}
        self.refuse = refuse
        self.requests = []

        def alloc(_self, size):
            self.requests.append(size)
            if self.refuse:
                return None
            buf = ctypes.create_string_buffer(b"\xAB" * max(size, 1))  # garbage, as a host may give
            addr = ctypes.addressof(buf)
            self.blocks[addr] = buf
            return addr

        def free(_self, p):
            self.blocks.pop(p, None)
            return 0

        self._cbs = (QUERY(lambda s, i, o: -2147221500), REF(lambda s: 1), REF(lambda s: 1), ALLOC(alloc), FREE(free))
        self.vtbl = AllocatorVtbl(*self._cbs)
        self.iface = Allocator(ctypes.pointer(self.vtbl))


def guid_bytes(text):
    return uuid.UUID(text).bytes_le


def main():
    path = sys.argv[1]
    expected = []
    for arg in sys.argv[2:]:
        cls, iids = arg.split(":")
        expected.append((cls.lower(), CLASS_FACTORY))
        expected.extend((cls.lower(), iid.lower()) for iid in iids.split(",") if iid)

    entry_points = ["DllCanUnloadNow", "DllGetClassForm", "DllGetClassInfo", "DllGetClassObject", "DllGetInterface"]
    check(dynamic_symbols(path) == entry_points, "dynamic symbols are %s" % dynamic_symbols(path))
    check(unique_symbols(path) == [], "unique symbols: %s" % unique_symbols(path))

    lib = ctypes.CDLL(path, mode=ctypes.RTLD_LOCAL)
    lib.DllGetClassInfo.restype = HRESULT
    lib.DllGetClassInfo.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_void_p)]

    # A refused allocation: out of memory, and the table pointer left null.
    refusing = PyAllocator(refuse=True)
    out = ctypes.c_void_p(0x1234)
    rc = lib.DllGetClassInfo(ctypes.addressof(refusing.iface), ctypes.byref(out))
    check(rc == -2147221502, "refused allocation gives %#x" % (rc & 0xFFFFFFFF))
    check(out.value is None, "refused allocation leaves the table pointer set")

    a = PyAllocator()
    rc = lib.DllGetClassInfo(ctypes.addressof(a.iface), ctypes.byref(out))
    check(rc == 0, "DllGetClassInfo gives %#x" % (rc & 0xFFFFFFFF))
    rows = len([s for s in sys.argv[2:]])
    check(a.requests == [(3 * rows + 1) * 40], "class table asks for %s bytes" % a.requests)
    raw = ctypes.string_at(out.value, a.requests[0])
    records = []
    for i in range(len(raw) // 40):
        cls, w1, iid, w2 = struct.unpack_from("<16sI16sI", raw, i * 40)
        records.append((cls, w1, iid, w2))
    got = []
    for cls, w1, iid, w2 in records:
        if cls == b"\0" * 16 and iid == b"\0" * 16:
            check(w1 == 0 and w2 == 0, "terminator words are %#x %#x" % (w1, w2))
            break
        check(w1 == 1 and w2 == 1, "record words are %d %d" % (w1, w2))
        got.append((str(uuid.UUID(bytes_le=cls)), str(uuid.UUID(bytes_le=iid))))
    check(got == expected, "class table:\n  got      %s\n  expected %s" % (got, expected))

    # Class form: unknown identifiers leave every output as it was.
    lib.DllGetClassForm.restype = HRESULT
    size = ctypes.c_uint32(77)
    create = ctypes.c_void_p(0x55)
    destroy = ctypes.c_void_p(0x66)
    unknown = ctypes.create_string_buffer(guid_bytes("12345678-1234-1234-1234-123456789abc"), 16)
    rc = lib.DllGetClassForm(unknown, ctypes.byref(size), ctypes.byref(create), ctypes.byref(destroy))
    check(rc == -2147221499, "unknown class form gives %#x" % (rc & 0xFFFFFFFF))
    check((size.value, create.value, destroy.value) == (77, 0x55, 0x66), "unknown class form changed its outputs")
    known = ctypes.create_string_buffer(guid_bytes(expected[0][0]), 16)
    rc = lib.DllGetClassForm(known, ctypes.byref(size), ctypes.byref(create), ctypes.byref(destroy))
    check(rc == 0 and size.value >= 28 and create.value and destroy.value,
          "known class form: %#x size %d" % (rc & 0xFFFFFFFF, size.value))

    lib.DllGetClassObject.restype = HRESULT
    rc = lib.DllGetClassObject(None, None, None)
    check(rc == -2147221499, "DllGetClassObject gives %#x" % (rc & 0xFFFFFFFF))
    lib.DllCanUnloadNow.restype = HRESULT
    check(lib.DllCanUnloadNow() == 0, "DllCanUnloadNow is not 0 with nothing alive")

    if failures:
        print("\n".join(failures))
        return 1
    print("exports, class table and entry points as expected")
    return 0


if __name__ == "__main__":
    sys.exit(main())
