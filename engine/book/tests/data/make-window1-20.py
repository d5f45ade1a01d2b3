#!/usr/bin/python3
# Writes an xlwt workbook of two sheets, the second active, whose WINDOW1
# record is lengthened to the 20 bytes some writers give it (two zero bytes
# after the 18 of the format), with a window place and size of its own; the
# sheets' offsets in BOUNDSHEET follow. xlwt's compound file writer wraps it.
# Usage: make-window1-20.py OUT
import struct
import sys

import xlwt
from xlwt import CompoundDoc

wb = xlwt.Workbook()
wb.add_sheet('First').write(0, 0, 'one')
wb.add_sheet('Second').write(0, 0, 2.5)
wb.active_sheet = 1
wb.get_sheet(1).set_selected(True)
data = wb.get_biff_data()
out, pos, boundsheets = b'', 0, []
while pos + 4 <= len(data):
    rid, size = struct.unpack('<HH', data[pos:pos + 4])
    body = data[pos + 4:pos + 4 + size]
    if rid == 0x003D:
        fields = list(struct.unpack('<9H', body))
        fields[0:4] = [0x0123, 0x0234, 12345, 6789]
        body = struct.pack('<9H', *fields) + b'\0\0'
    if rid == 0x0085:
        boundsheets.append(len(out) + 4)
    out += struct.pack('<HH', rid, len(body)) + body
    pos += 4 + size
# Everything after WINDOW1 moved two bytes on, the sheets among it.
for at in boundsheets:
    offset = struct.unpack('<I', out[at:at + 4])[0] + 2
    out = out[:at] + struct.pack('<I', offset) + out[at + 4:]
CompoundDoc.XlsDoc().save(sys.argv[1], out)
