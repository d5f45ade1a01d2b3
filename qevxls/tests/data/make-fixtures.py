#!/usr/bin/python3
# Makes the fixture workbooks: book-xlwt.xls written by xlwt (two sheets,
# every cell kind, a rich-text cell, Unicode text), and book-libreoffice.xls,
# the same book saved again by LibreOffice.
# Run: /usr/bin/python3 make-fixtures.py  (needs python3-xlwt and soffice)
import datetime, os, shutil, subprocess, sys, tempfile
import xlwt

here = os.path.dirname(os.path.abspath(__file__))
wb = xlwt.Workbook(encoding="utf-8")
s = wb.add_sheet("Values")
s.write(0, 0, "Hello")
s.write(0, 1, 2.5)
s.write(0, 2, 3.5)
s.write(0, 3, -2.7)
s.write(1, 0, True)
s.write(1, 1, False)
s.write(1, 2, 42)
s.write(2, 0, "Zürich – Łódź ĉ 中")
s.write(2, 1, "xABy")
date_style = xlwt.easyxf(num_format_str="yyyy-mm-dd hh:mm:ss")
s.write(3, 0, datetime.datetime(2024, 2, 29, 13, 5, 7), date_style)
s.write(3, 1, xlwt.Formula("B1*4"))
s.write(3, 2, xlwt.Formula('"ab"&"cd"'))
bold = xlwt.Font(); bold.name = "Times New Roman"; bold.bold = True; bold.colour_index = 2; bold.height = 240
ital = xlwt.Font(); ital.name = "Courier New"; ital.italic = True; ital.height = 200
s.write_rich_text(4, 0, [("plain ", xlwt.Font()), ("bold", bold), (" {italic}", ital)])
s.write(6, 4, "last")
t = wb.add_sheet("Second")
t.write(0, 0, "on sheet two")
t.write(1, 1, 7)
out = os.path.join(here, "book-xlwt.xls")
wb.save(out)

tmp = tempfile.mkdtemp()
try:
    subprocess.run(["soffice", "--headless", "-env:UserInstallation=file://" + tmp + "/profile",
                    "--convert-to", "xls:MS Excel 97", "--outdir", tmp, out], check=True,
                   stdout=subprocess.DEVNULL, timeout=180)
    shutil.copy(os.path.join(tmp, "book-xlwt.xls"), os.path.join(here, "book-libreoffice.xls"))
finally:
    shutil.rmtree(tmp, ignore_errors=True)

# stale-dimensions.xls: book-xlwt.xls with DIMENSIONS records that lie, the
# first sheet's claiming fewer rows and columns than it holds, the second's more.
import olefile, struct
stale = os.path.join(here, "stale-dimensions.xls")
shutil.copy(out, stale)
ole = olefile.OleFileIO(stale, write_mode=True)
data = bytearray(ole.openstream("Workbook").read())
pos, claims = 0, [(0, 2, 0, 2), (0, 100, 0, 30)]
while pos + 4 <= len(data) and claims:
    rid, size = struct.unpack_from("<HH", data, pos)
    if rid == 0x0200:
        struct.pack_into("<IIHH", data, pos + 4, *claims.pop(0))
    pos += 4 + size
ole.write_stream("Workbook", bytes(data))
ole.close()
