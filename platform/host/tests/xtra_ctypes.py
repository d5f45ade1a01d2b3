#!/usr/bin/python3
"""Independent check of an Xtra's exports with ctypes, sharing nothing with our header.

Loads the shared library, hands DllGetClassInfo an allocator built from ctypes callbacks,
decodes the 40-byte class-table records with struct and uuid, and asks DllGetClassForm,
DllGetClassObject and DllCanUnloadNow. Prints one line per record and the answers;
exits 1 when the table is malformed or an expectation given on the command line fails.

With --elf it also asks nm and readelf: the five entry points are exported by their
plain names, and no symbol is STB_GNU_UNIQUE (which would keep dlclose from unloading).

usage: xtra_ctypes.py XTRA.so [--records N] [--class-word W] [--elf]
"""
import ctypes
import struct
import subprocess
import sys
import uuid

ENTRY_POINTS = ("DllGetClassInfo", "DllGetClassForm", "DllGetInterface", "DllGetClassObject", "DllCanUnloadNow")


def check_elf(path):
    ok = True
    nm = subprocess.run(["nm", "-D", "--defined-only", path], capture_output=True, text=True, check=True).stdout
    exported = {line.split()[-1] for line in nm.splitlines() if len(line.split()) >= 3 and line.split()[1] == "T"}
    for name in ENTRY_POINTS:
        if name not in exported:
            print("entry point not exported by its plain name:", name)
            ok = False
    syms = subprocess.run(["readelf", "-W", "--dyn-syms", path], capture_output=True, text=True, check=True).stdout
    unique = [line.split()[-1] for line in syms.splitlines() if " UNIQUE " in line]
    if unique:
        print("unique symbols (dlclose would not unload):", " ".join(unique))
        ok = False
    print("exports:", " ".join(sorted(n for n in exported if n in ENTRY_POINTS)))
    return ok

HRESULT = ctypes.c_int32
QUERY = ctypes.CFUNCTYPE(HRESULT, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p)
ADDREF = ctypes.CFUNCTYPE(ctypes.c_uint32, ctypes.c_void_p)
ALLOC = ctypes.CFUNCTYPE(ctypes.c_void_p, ctypes.c_void_p, ctypes.c_uint32)
FREE = ctypes.CFUNCTYPE(HRESULT, ctypes.c_void_p, ctypes.c_void_p)

E_BAD_CLASS = 0x80040005


class Allocator:
    """An allocator interface: a pointer to a table of five function pointers."""

    def __init__(self):
        self.blocks = {}
        self.funcs = [
            QUERY(lambda self_, iid, out: -0x7FFBFFFC),  # 0x80040004
            ADDREF(lambda self_: 1),
            ADDREF(lambda self_: 1),
            ALLOC(self._alloc),
            FREE(self._free),
        ]
        self.table = (ctypes.c_void_p * 5)(*[ctypes.cast(f, ctypes.c_void_p) for f in self.funcs])
        self.iface = ctypes.c_void_p(ctypes.addressof(self.table))

    def _alloc(self, _self, size):
        buf = ctypes.create_string_buffer(b"\xA5" * max(size, 1), max(size, 1))
        addr = ctypes.addressof(buf)
        self.blocks[addr] = buf
        return addr

    def _free(self, _self, ptr):
        if ptr not in self.blocks:
            print("free of a block not allocated here:", hex(ptr or 0))
            return -0x7FFBFFEC
        del self.blocks[ptr]
        return 0


def main(argv):
    path = argv[1]
    want_records = None
    want_word = None
    if "--records" in argv:
        want_records = int(argv[argv.index("--records") + 1])
    if "--class-word" in argv:
        want_word = int(argv[argv.index("--class-word") + 1], 0)
    elf_ok = check_elf(path) if "--elf" in argv else True
    lib = ctypes.CDLL(path, mode=getattr(ctypes, "RTLD_LOCAL", 0))
    for name in ENTRY_POINTS:
        if not hasattr(lib, name):
            print("missing export", name)
            return 1
    lib.DllGetClassInfo.restype = HRESULT
    lib.DllGetClassInfo.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_void_p)]
    lib.DllGetClassForm.restype = HRESULT
    lib.DllGetClassForm.argtypes = [ctypes.c_char_p, ctypes.POINTER(ctypes.c_uint32),
                                    ctypes.POINTER(ctypes.c_void_p), ctypes.POINTER(ctypes.c_void_p)]
    lib.DllGetClassObject.restype = HRESULT
    lib.DllGetClassObject.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p]
    lib.DllCanUnloadNow.restype = HRESULT
    lib.DllCanUnloadNow.argtypes = []

    alloc = Allocator()
    table = ctypes.c_void_p()
    r = lib.DllGetClassInfo(ctypes.byref(alloc.iface), ctypes.byref(table))
    if r != 0 or not table.value or table.value not in alloc.blocks:
        print("DllGetClassInfo failed:", hex(r & 0xFFFFFFFF))
        return 1
    raw = bytes(alloc.blocks[table.value].raw)
    ok = True
    records = []
    for off in range(0, len(raw) - 39, 40):
        cls, w1, iid, w2 = struct.unpack_from("<16sI16sI", raw, off)
        if cls == bytes(16) and iid == bytes(16):
            if w1 or w2:
                print("terminating record words are not zero: %#x %#x" % (w1, w2))
                ok = False
            break
        records.append((uuid.UUID(bytes_le=cls), w1, uuid.UUID(bytes_le=iid), w2))
    else:
        print("no terminating record in the", len(raw), "bytes of the class table")
        ok = False
    for cls, w1, iid, w2 in records:
        print("{%s} %#x {%s} %#x" % (str(cls).upper(), w1, str(iid).upper(), w2))
        if want_word is not None and (w1 != want_word or w2 != want_word):
            print("record words differ from", hex(want_word))
            ok = False
    alloc._free(None, table.value)
    if want_records is not None and len(records) != want_records:
        print("expected", want_records, "records, found", len(records))
        ok = False

    size = ctypes.c_uint32(0xDEAD)
    create = ctypes.c_void_p(0x1234)
    destroy = ctypes.c_void_p(0x5678)
    for cls in sorted({c for c, _, _, _ in records}, key=str):
        r = lib.DllGetClassForm(cls.bytes_le, ctypes.byref(size), ctypes.byref(create), ctypes.byref(destroy))
        print("class form {%s}: %#x size %d" % (str(cls).upper(), r & 0xFFFFFFFF, size.value))
        if r != 0 or not create.value or not destroy.value:
            ok = False
    size.value, create.value, destroy.value = 0xDEAD, 0x1234, 0x5678
    r = lib.DllGetClassForm(uuid.UUID(int=0x1234).bytes_le, ctypes.byref(size), ctypes.byref(create),
                            ctypes.byref(destroy))
    if (r & 0xFFFFFFFF) != E_BAD_CLASS or size.value != 0xDEAD or create.value != 0x1234 or destroy.value != 0x5678:
        print("an unknown class was not refused with its outputs left alone")
        ok = False
    r = lib.DllGetClassObject(None, None, None) & 0xFFFFFFFF
    print("DllGetClassObject: %#x" % r)
    if r != E_BAD_CLASS:
        ok = False
    r = lib.DllCanUnloadNow() & 0xFFFFFFFF
    print("DllCanUnloadNow: %#x" % r)
    if r != 0:
        ok = False
    if alloc.blocks:
        print(len(alloc.blocks), "block(s) left allocated")
        ok = False
    return 0 if ok and elf_ok else 1


if __name__ == "__main__":
    if len(sys.argv) < 2:
        print(__doc__)
        sys.exit(2)
    sys.exit(main(sys.argv))
