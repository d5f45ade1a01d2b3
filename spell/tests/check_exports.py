#!/usr/bin/python3
"""Loads the spell-check Xtra with ctypes, outside our own host code, and checks
its class table bytes, class forms and what its registration object stores."""
import ctypes as C
import os
import sys
import uuid

path = os.path.join(os.environ.get("XTRA_DIR", "build/xtras"), "LexorinXtra.so")
lib = C.CDLL(path)

REGISTER = uuid.UUID("987656E3-9838-425F-8233-FFD5867FB4FD").bytes_le
SCRIPT = uuid.UUID("15D54A74-3E9D-4F37-B1D7-6BA68A23D91B").bytes_le
FACTORY = uuid.UUID("00000001-0000-0000-C000-000000000046").bytes_le
IMOAREGISTER = uuid.UUID("AC3E7803-0002-8FE5-0000-080007160DC3").bytes_le
IMMXSCRIPT = uuid.UUID("AC401FB6-0001-F9B0-0000-0800072C6326").bytes_le
WORD = (0x1000040).to_bytes(4, "little")
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)


def iface(*funcs):
    """A C interface object: a pointer to a table of function pointers."""
    table = (C.c_void_p * len(funcs))(*[C.cast(f, C.c_void_p) for f in funcs])
    obj = C.c_void_p(C.addressof(table))
    return obj, table, funcs


QI = C.CFUNCTYPE(C.c_int32, C.c_void_p, C.c_void_p, C.POINTER(C.c_void_p))
REF = C.CFUNCTYPE(C.c_uint32, C.c_void_p)
ALLOC = C.CFUNCTYPE(C.c_void_p, C.c_void_p, C.c_uint32)
FREE = C.CFUNCTYPE(C.c_int32, C.c_void_p, C.c_void_p)
blocks = {}


def alloc(_self, size):
    buf = C.create_string_buffer(size)
    blocks[C.addressof(buf)] = buf
    return C.addressof(buf)


def free(_self, p):
    return 0 if blocks.pop(p, None) is not None else -1


no_qi = QI(lambda s, i, o: -2147221500)
ref = REF(lambda s: 1)
allocator, _t1, _f1 = iface(no_qi, ref, ref, ALLOC(alloc), FREE(free))

# Class table: four records and an all-zero terminator.
table = C.c_void_p()
lib.DllGetClassInfo.restype = C.c_int32
check(lib.DllGetClassInfo(C.byref(allocator), C.byref(table)) == 0, "DllGetClassInfo result")
raw = C.string_at(table.value, 5 * 40)
expected = b"".join(c + WORD + i + WORD for c, i in
                    [(REGISTER, FACTORY), (REGISTER, IMOAREGISTER), (SCRIPT, FACTORY), (SCRIPT, IMMXSCRIPT)])
check(raw == expected + bytes(40), "class table bytes")
free(None, table.value)

# Class forms.
size, create, destroy = C.c_uint32(), C.c_void_p(), C.c_void_p()
lib.DllGetClassForm.restype = C.c_int32
for cls in (REGISTER, SCRIPT):
    check(lib.DllGetClassForm(C.c_char_p(cls), C.byref(size), C.byref(create), C.byref(destroy)) == 0,
          "class form")
check(lib.DllGetClassForm(C.c_char_p(IMMXSCRIPT), C.byref(size), C.byref(create), C.byref(destroy))
      == C.c_int32(0x80040005).value, "unknown class refused")
lib.DllGetClassObject.restype = C.c_int32
check(lib.DllGetClassObject(None, None, None) == C.c_int32(0x80040005).value, "DllGetClassObject")

# Registration through a stand-in registry cache and dictionary.
stored = []
STORE = C.CFUNCTYPE(C.c_int32, C.c_void_p, C.c_int32, C.c_void_p, C.c_int32, C.c_char_p)
UNNAMED = C.CFUNCTYPE(C.c_int32, C.c_void_p)
nop = UNNAMED(lambda s: -1)


def store(_self, kind, data, size, key):
    value = C.string_at(data) + b"\0" if size == 0 else C.string_at(data, size)
    stored.append((key.decode(), kind, value))
    return 0


dict_obj, _t2, _f2 = iface(no_qi, ref, ref, nop, nop, nop, STORE(store))
entries = []
ADD = C.CFUNCTYPE(C.c_int32, C.c_void_p, C.c_void_p, C.c_void_p, C.c_void_p, C.POINTER(C.c_void_p))


def add_entry(_self, _xtra, cls, iid, out):
    entries.append((C.string_at(cls, 16), C.string_at(iid, 16)))
    out[0] = C.addressof(dict_obj)
    return 0


cache, _t3, _f3 = iface(no_qi, ref, ref, nop, nop, nop, nop, ADD(add_entry))
record = C.create_string_buffer(size.value)
ptr = C.sizeof(C.c_void_p)
C.memmove(C.addressof(record) + 3 * ptr, C.byref(C.c_void_p(C.addressof(allocator))), ptr)
cls_buf = C.create_string_buffer(REGISTER, 16)
C.memmove(C.addressof(record) + 4 * ptr, C.byref(C.c_void_p(C.addressof(cls_buf))), ptr)
create_fn = C.CFUNCTYPE(C.c_int32, C.c_void_p)(create.value)
destroy_fn = C.CFUNCTYPE(C.c_int32, C.c_void_p)(destroy.value)
check(create_fn(C.addressof(record)) == 0, "create registration object")
reg = C.c_void_p()
lib.DllGetInterface.restype = C.c_int32
check(lib.DllGetInterface(record, 0, C.c_char_p(IMOAREGISTER), C.byref(reg)) == 0, "IMoaRegister")
vtbl = C.cast(C.cast(reg, C.POINTER(C.c_void_p))[0], C.POINTER(C.c_void_p))
register = C.CFUNCTYPE(C.c_int32, C.c_void_p, C.c_void_p, C.c_void_p)(vtbl[3])
release = C.CFUNCTYPE(C.c_uint32, C.c_void_p)(vtbl[2])
check(register(reg, C.addressof(cache), None) == 0, "register result")
lib.DllCanUnloadNow.restype = C.c_int32
check(lib.DllCanUnloadNow() != 0, "objects alive")
destroy_fn(C.addressof(record))
release(reg)
check(lib.DllCanUnloadNow() == 0, "DllCanUnloadNow after release")
check(not blocks, "blocks left: %d" % len(blocks))

msg = (b"xtra LexorinXtra\nnew object me\n-- Functions\n"
       b"* CheckWord object me, String word -- Returns true if the word is spelled correctly, false if not\n"
       b"* GetSuggestions object me, String word -- Returns a list of words close to the word provided\n"
       b"* FindAndReplace object me, String word, String lookFor, String replaceWith -- Returns a string\n"
       b"* FindAndReplaceAll object me, String word, String lookFor, String replaceWith -- Returns a string\n\0")
check(entries == [(SCRIPT, IMMXSCRIPT)], "one entry for the script class: %r" % entries)
check(stored == [("msgTable", 9, msg), ("safeForShockwave", 6, b"\x01")], "stored keys: %r" % stored)

for f in failures:
    print("FAILED:", f)
if not failures:
    print("class table, class forms and registration as expected")
sys.exit(1 if failures else 0)
