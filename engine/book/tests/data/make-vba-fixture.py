#!/usr/bin/python3
# Writes vba-macros.xls and vba-macros-no-obproj.xls: a two-sheet workbook
# written by xlwt, with a VBA project storage "_VBA_PROJECT_CUR" added (PROJECT,
# PROJECTwm, VBA/_VBA_PROJECT, VBA/dir and three module streams), built here
# from the public VBA file-format documentation with this script's own
# compressor. The first chunk of Module1's source does not compress and is
# stored uncompressed (a raw chunk); the other chunks are compressed. The first
# file has an OBPROJ record after TABID in its globals, the second has none.
# The compound file is written by the small writer below (version 3, 512-byte
# sectors, a mini stream for streams under 4096 bytes).
#
# Run from this folder: /usr/bin/python3 make-vba-fixture.py
# With "--source NAME" it prints the source text of module NAME instead.
import io, olefile, struct, sys, xlwt

# ---- The compression of the VBA file format ---------------------------------

def copy_token_help(difference):
    bit_count = 4
    while (1 << bit_count) < difference:
        bit_count += 1
    length_mask = 0xFFFF >> bit_count
    return bit_count, length_mask, length_mask + 3

def compress_chunk(chunk):
    out = bytearray()
    pos = 0
    while pos < len(chunk):
        flag_at = len(out)
        out.append(0)
        flags = 0
        for bit in range(8):
            if pos >= len(chunk):
                break
            bit_count, length_mask, max_length = copy_token_help(pos)
            best_len, best_off = 0, 0
            for cand in range(pos - 1, -1, -1):
                n = 0
                while pos + n < len(chunk) and n < max_length and chunk[cand + n] == chunk[pos + n]:
                    n += 1
                if n > best_len:
                    best_len, best_off = n, pos - cand
            if best_len >= 3:
                token = ((best_off - 1) << (16 - bit_count)) | (best_len - 3)
                out += struct.pack('<H', token)
                flags |= 1 << bit
                pos += best_len
            else:
                out.append(chunk[pos])
                pos += 1
        out[flag_at] = flags
    return bytes(out)

def compress(data, kinds=None):
    out = bytearray(b'\x01')
    for start in range(0, len(data), 4096):
        chunk = data[start:start + 4096]
        packed = compress_chunk(chunk)
        if len(packed) > 4096:
            # Stored as it stands: 4096 bytes, padded with zeros.
            out += struct.pack('<H', 0x3000 | 4095) + chunk.ljust(4096, b'\0')
            if kinds is not None: kinds.append('raw')
        else:
            out += struct.pack('<H', 0x8000 | 0x3000 | (len(packed) + 2 - 3)) + packed
            if kinds is not None: kinds.append('compressed')
    return bytes(out)

# ---- The project --------------------------------------------------------------

def lcg_text(n, seed):
    alphabet = 'abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ,.;:!?'
    x, s = seed, []
    for _ in range(n):
        x = (x * 1103515245 + 12345) & 0x7FFFFFFF
        s.append(alphabet[(x >> 16) % len(alphabet)])
    return ''.join(s)

DOC_ATTRS = ('Attribute VB_Name = "{0}"\r\n'
             'Attribute VB_Base = "0{{00020819-0000-0000-C000-000000000046}}"\r\n'
             'Attribute VB_GlobalNameSpace = False\r\n'
             'Attribute VB_Creatable = False\r\n'
             'Attribute VB_PredeclaredId = True\r\n'
             'Attribute VB_Exposed = True\r\n'
             'Attribute VB_TemplateDerived = False\r\n'
             'Attribute VB_Customizable = True\r\n')

def module1_source():
    lines = ['Attribute VB_Name = "Module1"']
    for i in range(60):
        lines.append("' " + lcg_text(70, i + 1))
    for i in range(40):
        lines.append('Sub Macro%d()' % i)
        lines.append('    Range("A%d").Value = "macro %d"' % (i + 1, i))
        lines.append('End Sub')
    return ''.join(l + '\r\n' for l in lines)

MODULES = [
    # name, kind (0x21 procedural, 0x22 document), source
    ('ThisWorkbook', 0x22, DOC_ATTRS.format('ThisWorkbook') + 'Private Sub Workbook_Open()\r\n'
     '    Sheets(1).Range("B1").Value = "opened"\r\nEnd Sub\r\n'),
    ('Sheet1', 0x22, DOC_ATTRS.format('Sheet1')),
    ('Module1', 0x21, module1_source()),
]

def rec(rid, data):
    return struct.pack('<HI', rid, len(data)) + data

def dir_stream():
    d = rec(0x0001, struct.pack('<I', 1))             # SYSKIND: 32-bit Windows
    d += rec(0x0002, struct.pack('<I', 0x409))        # LCID
    d += rec(0x0014, struct.pack('<I', 0x409))        # LCIDINVOKE
    d += rec(0x0003, struct.pack('<H', 1252))         # CODEPAGE
    d += rec(0x0004, b'VBAProject')                   # NAME
    d += rec(0x0005, b'') + rec(0x0040, b'')          # DOCSTRING and its UTF-16 form
    d += rec(0x0006, b'') + rec(0x003D, b'')          # HELPFILEPATH, second path
    d += rec(0x0007, struct.pack('<I', 0))            # HELPCONTEXT
    d += rec(0x0008, struct.pack('<I', 0))            # LIBFLAGS
    d += struct.pack('<HIIH', 0x0009, 4, 0x5D2A1F3B, 17)  # VERSION: size 4, 6 bytes follow
    d += rec(0x000C, b'') + rec(0x003C, b'')          # CONSTANTS
    libid = b'*\\G{00020430-0000-0000-C000-000000000046}#2.0#0#C:\\Windows\\System32\\stdole2.tlb#OLE Automation'
    d += rec(0x0016, b'stdole') + rec(0x003E, 'stdole'.encode('utf-16-le'))
    d += rec(0x000D, struct.pack('<I', len(libid)) + libid + struct.pack('<IH', 0, 0))
    d += rec(0x000F, struct.pack('<H', len(MODULES)))  # MODULES count
    d += rec(0x0013, struct.pack('<H', 0xFFFF))        # PROJECTCOOKIE
    for name, kind, _ in MODULES:
        n, u = name.encode('cp1252'), name.encode('utf-16-le')
        d += rec(0x0019, n) + rec(0x0047, u)           # MODULENAME, MODULENAMEUNICODE
        d += rec(0x001A, n) + rec(0x0032, u)           # MODULESTREAMNAME
        d += rec(0x001C, b'') + rec(0x0048, b'')       # MODULEDOCSTRING
        d += rec(0x0031, struct.pack('<I', len(cache(name))))  # MODULEOFFSET
        d += rec(0x001E, struct.pack('<I', 0))         # MODULEHELPCONTEXT
        d += rec(0x002C, struct.pack('<H', 0xFFFF))    # MODULECOOKIE
        d += rec(kind, b'')                            # MODULETYPE
        d += rec(0x002B, b'')                          # module terminator
    d += rec(0x0010, b'')                              # dir terminator
    return d

def cache(name):
    # The performance cache before the compressed source; readers skip it.
    return bytes((len(name) * 31 + i * 7) & 0xFF for i in range(24))

def project_streams():
    kinds = {}
    vba = {'_VBA_PROJECT': bytes.fromhex('CC61FFFF000000'), 'dir': compress(dir_stream())}
    for name, _, source in MODULES:
        k = []
        vba[name] = cache(name) + compress(source.encode('cp1252'), k)
        kinds[name] = k
    assert kinds['Module1'][0] == 'raw' and 'compressed' in kinds['Module1'], kinds
    text = ('ID="{5D2A1F3B-1C2D-4E5F-8A9B-0C1D2E3F4A5B}"\r\n'
            'Document=ThisWorkbook/&H00000000\r\nDocument=Sheet1/&H00000000\r\nModule=Module1\r\n'
            'Name="VBAProject"\r\nHelpContextID="0"\r\nVersionCompatible32="393222000"\r\n'
            'CMG="0C0E9F3B9F3B9F3B9F3B"\r\nDPB="7A78E8B8E9B8E9B8"\r\nGC="1A18C8A8C9A8C9A8C9"\r\n\r\n'
            '[Host Extender Info]\r\n&H00000001={3832D640-CF90-11CF-8E43-00A0C911005A};VBE;&H00000000\r\n\r\n'
            '[Workspace]\r\nThisWorkbook=0, 0, 0, 0, C\r\nSheet1=0, 0, 0, 0, C\r\nModule1=26, 26, 800, 400, Z\r\n')
    wm = b''.join(n.encode('cp1252') + b'\0' + n.encode('utf-16-le') + b'\0\0' for n, _, _ in MODULES) + b'\0\0'
    return {'PROJECT': text.encode('cp1252'), 'PROJECTwm': wm, 'VBA': vba}

# ---- The workbook stream --------------------------------------------------------

def xlwt_workbook_stream():
    w = xlwt.Workbook()
    s = w.add_sheet('Macros')
    s.write(0, 0, 'Run')
    s.write(1, 0, 42)
    s.write(1, 1, 2.5)
    w.add_sheet('Second').write(0, 0, 'other')
    buf = io.BytesIO()
    w.save(buf)
    return olefile.OleFileIO(buf.getvalue()).openstream('Workbook').read()

def with_obproj(stream):
    # OBPROJ after TABID; the BOUNDSHEET offsets move by its 4 bytes.
    out, pos, added = bytearray(), 0, False
    while pos + 4 <= len(stream):
        rid, n = struct.unpack_from('<HH', stream, pos)
        body = bytearray(stream[pos + 4:pos + 4 + n])
        if rid == 0x0085:
            struct.pack_into('<I', body, 0, struct.unpack_from('<I', body)[0] + 4)
        out += struct.pack('<HH', rid, n) + body
        if rid == 0x013D and not added:
            out += struct.pack('<HH', 0x00D3, 0)
            added = True
        pos += 4 + n
        if rid == 0x000A and pos >= len(stream) - 4:
            break
    assert added
    return bytes(out + stream[pos:])

# ---- A small compound-file writer -------------------------------------------

ENDOFCHAIN, FREESECT, FATSECT, NOSTREAM = 0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFD, 0xFFFFFFFF

def cfb_key(name):
    return (len(name), name.upper())

def write_cfb(tree):
    # tree: {name: bytes | dict}; returns the file image.
    entries = []  # [name, type, data, children]

    def add(name, typ, node):
        idx = len(entries)
        entries.append([name, typ, node if typ == 2 else b'', []])
        if typ != 2:
            for child, value in node.items():
                entries[idx][3].append(add(child, 1 if isinstance(value, dict) else 2, value))
        return idx

    add('Root Entry', 5, tree)
    left, right, child = {}, {}, {}

    def build(ids):
        # A balanced binary search tree in the format's name order.
        if not ids:
            return NOSTREAM
        ids = sorted(ids, key=lambda i: cfb_key(entries[i][0]))
        mid = len(ids) // 2
        left[ids[mid]] = build(ids[:mid])
        right[ids[mid]] = build(ids[mid + 1:])
        return ids[mid]

    for i, e in enumerate(entries):
        child[i] = build(e[3]) if e[1] != 2 else NOSTREAM

    sectors, fat = [], []

    def chain(data, ss=512):
        first = len(sectors)
        count = max(1, (len(data) + ss - 1) // ss)
        for k in range(count):
            sectors.append(data[k * ss:(k + 1) * ss].ljust(ss, b'\0'))
            fat.append(first + k + 1 if k + 1 < count else ENDOFCHAIN)
        return first

    mini, minifat, start, size = bytearray(), [], {}, {}
    for i, e in enumerate(entries):
        if e[1] == 2 and len(e[2]) < 4096:
            size[i] = len(e[2])
            if not e[2]:
                start[i] = ENDOFCHAIN
                continue
            first = len(mini) // 64
            count = (len(e[2]) + 63) // 64
            mini += e[2].ljust(count * 64, b'\0')
            minifat += [first + k + 1 if k + 1 < count else ENDOFCHAIN for k in range(count)]
            start[i] = first
    for i, e in enumerate(entries):
        if e[1] == 2 and len(e[2]) >= 4096:
            start[i], size[i] = chain(e[2]), len(e[2])
    start[0], size[0] = (chain(bytes(mini)), len(mini)) if mini else (ENDOFCHAIN, 0)
    minifat_start = chain(struct.pack('<%dI' % len(minifat), *minifat)) if minifat else ENDOFCHAIN
    minifat_count = (len(minifat) * 4 + 511) // 512

    d = bytearray()
    for i, e in enumerate(entries):
        raw = e[0].encode('utf-16-le')
        d += raw.ljust(64, b'\0') + struct.pack('<HBB', len(raw) + 2, e[1], 1)
        d += struct.pack('<III', left.get(i, NOSTREAM), right.get(i, NOSTREAM), child[i])
        d += b'\0' * 16 + struct.pack('<I', 0) + b'\0' * 16
        d += struct.pack('<IQ', start.get(i, 0), size.get(i, 0))
    while len(d) % 512:
        d += b'\0' * 64 + struct.pack('<HBB', 0, 0, 0) + struct.pack('<III', NOSTREAM, NOSTREAM, NOSTREAM)
        d += b'\0' * 48
    dir_start = chain(bytes(d))

    # FAT sectors go last; they must cover themselves too.
    n_fat = 1
    while (len(sectors) + n_fat) > n_fat * 128:
        n_fat += 1
    fat_start = len(sectors)
    fat += [FATSECT] * n_fat
    fat += [FREESECT] * (n_fat * 128 - len(fat))
    for k in range(n_fat):
        sectors.append(struct.pack('<128I', *fat[k * 128:(k + 1) * 128]))
    assert n_fat <= 109

    h = bytes.fromhex('D0CF11E0A1B11AE1') + b'\0' * 16
    h += struct.pack('<HHHHH', 0x3E, 3, 0xFFFE, 9, 6) + b'\0' * 6
    h += struct.pack('<IIIIIIIII', 0, n_fat, dir_start, 0, 4096, minifat_start, minifat_count, ENDOFCHAIN, 0)
    difat = [fat_start + k for k in range(n_fat)] + [FREESECT] * (109 - n_fat)
    h += struct.pack('<109I', *difat)
    assert len(h) == 512
    return h + b''.join(sectors)

def main():
    if len(sys.argv) == 3 and sys.argv[1] == '--source':
        sys.stdout.write(dict((n, s) for n, _, s in MODULES)[sys.argv[2]])
        return
    book = xlwt_workbook_stream()
    project = project_streams()
    for name, stream in (('vba-macros.xls', with_obproj(book)), ('vba-macros-no-obproj.xls', book)):
        image = write_cfb({'Workbook': stream, '_VBA_PROJECT_CUR': project})
        open(name, 'wb').write(image)
        # What olefile reads back is what was built.
        ole = olefile.OleFileIO(name)
        assert ole.openstream('_VBA_PROJECT_CUR/VBA/Module1').read() == project['VBA']['Module1']
        assert ole.openstream('Workbook').read() == stream

if __name__ == '__main__':
    main()
