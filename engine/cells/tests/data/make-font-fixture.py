#!/usr/bin/python3
# Writes xlwt-fonts.hex: the FONT record bodies (one hex line each) of a
# workbook saved by xlwt with cells in several fonts. Run from this folder.
import io
import olefile
import xlwt

book = xlwt.Workbook()
sheet = book.add_sheet("fonts")
styles = [dict(name="Times New Roman", italic=True, height=240),
         dict(name="Courier New", struck_out=True, colour_index=10, height=180),
         dict(name="Verdana", escapement=1, family=2, charset=0),
         dict(name="Georgia", underline=0x21, height=300)]
for i, style in enumerate(styles):
    st = xlwt.XFStyle()
    f = xlwt.Font()
    for k, v in style.items():
        setattr(f, k, v)
    st.font = f
    sheet.write(i, 0, i, st)
buf = io.BytesIO()
book.save(buf)
stream = olefile.OleFileIO(io.BytesIO(buf.getvalue())).openstream("Workbook").read()
pos, lines = 0, []
while pos + 4 <= len(stream):
    rid = stream[pos] | stream[pos + 1] << 8
    n = stream[pos + 2] | stream[pos + 3] << 8
    if rid == 0x0031:
        lines.append(stream[pos + 4:pos + 4 + n].hex())
    pos += 4 + n
open("xlwt-fonts.hex", "w").write("\n".join(lines) + "\n")
print(len(lines), "FONT records")
