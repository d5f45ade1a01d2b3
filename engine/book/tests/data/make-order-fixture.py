#!/usr/bin/python3
# Writes order-xlwt.xls: a two-sheet workbook written by xlwt, with a DCON
# record (data consolidation, 0x0050, which stands after the cell table in a
# worksheet substream) inserted after the last cell record of the first sheet,
# before its WINDOW2. The BOUNDSHEET offsets of the later substreams move by
# the record's size; the compound file is written by the writer of
# make-vba-fixture.py.
# Run from this folder: /usr/bin/python3 make-order-fixture.py
import importlib.util, io, os, struct, olefile, xlwt

here = os.path.dirname(os.path.abspath(__file__))
spec = importlib.util.spec_from_file_location('vba', os.path.join(here, 'make-vba-fixture.py'))
vba = importlib.util.module_from_spec(spec)
spec.loader.exec_module(vba)

w = xlwt.Workbook()
s = w.add_sheet('Data')
s.write(0, 0, 'Hello')
s.write(1, 0, 42)
s.write(1, 1, 2.5)
w.add_sheet('Second').write(0, 0, 1.5)
buf = io.BytesIO()
w.save(buf)
stream = olefile.OleFileIO(buf.getvalue()).openstream('Workbook').read()

# DCON: function index 9 (SUM), no labels in the left column or top row, not linked.
dcon = struct.pack('<HH', 0x0050, 8) + struct.pack('<HHHH', 9, 0, 0, 0)
records, pos = [], 0
while pos + 4 <= len(stream):
    rid, n = struct.unpack_from('<HH', stream, pos)
    records.append([rid, bytearray(stream[pos + 4:pos + 4 + n])])
    pos += 4 + n
    if rid == 0x000A and pos >= len(stream) - 4:
        break
first_window2 = next(i for i, r in enumerate(records) if r[0] == 0x023E)
inserted_at = sum(4 + len(body) for _, body in records[:first_window2])
out = bytearray()
for i, (rid, body) in enumerate(records):
    if i == first_window2:
        out += dcon
    if rid == 0x0085:
        offset = struct.unpack_from('<I', body)[0]
        if offset >= inserted_at:
            struct.pack_into('<I', body, 0, offset + len(dcon))
    out += struct.pack('<HH', rid, len(body)) + body
out += stream[pos:]
open(os.path.join(here, 'order-xlwt.xls'), 'wb').write(vba.write_cfb({'Workbook': bytes(out)}))
