#!/usr/bin/python3
# Writes gnumeric-username30.xls: an Excel 5.0 workbook written by Gnumeric
# whose WRITEACCESS record (31 bytes: a length byte and the name padded with
# blanks) is then given a user name of 30 characters, the most the record
# holds, in place with olefile.
# Run from this folder: /usr/bin/python3 make-username30-fixture.py
import os, struct, subprocess, tempfile
import olefile

NAME = b'A user name of thirty letters.'
assert len(NAME) == 30
here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, 'gnumeric-username30.xls')
with tempfile.TemporaryDirectory() as tmp:
    # A text source: Gnumeric then writes the code page of the locale (an
    # Excel 97 source would hand it its UTF-16 code page).
    src = os.path.join(tmp, 'Names.csv')
    with open(src, 'w') as f:
        f.write('user,30\n')
    subprocess.run(['ssconvert', '--export-type=Gnumeric_Excel:excel_biff7', src, out], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
ole = olefile.OleFileIO(out, write_mode=True)
book = bytearray(ole.openstream('Book').read())
pos = 0
while pos + 4 <= len(book):
    rid, size = struct.unpack_from('<HH', book, pos)
    if rid == 0x005C:
        assert size == 1 + len(NAME)
        book[pos + 4:pos + 4 + size] = bytes([len(NAME)]) + NAME
        break
    pos += 4 + size
ole.write_stream('Book', bytes(book))
ole.close()
