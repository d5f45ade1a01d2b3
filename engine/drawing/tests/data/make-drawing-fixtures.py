#!/usr/bin/python3
# Makes lo-drawings.xls with LibreOffice headless: sheet "Notes" with two cell
# comments and a text box, "Shapes" with a rectangle, an ellipse, a line, a
# group and a picture, "Controls" with form controls, "Chart" with a chart
# embedded in the sheet. Run by hand; the result is committed.
import os, shutil, struct, subprocess, sys, tempfile, time, zlib
import uno
from com.sun.star.beans import PropertyValue
from com.sun.star.awt import Point, Size, Rectangle
from com.sun.star.table import CellAddress, CellRangeAddress

here = os.path.dirname(os.path.abspath(__file__))
tmp = tempfile.mkdtemp()

def png(w, h):
    raw = b"".join(b"\0" + b"".join(bytes((x * 40 % 256, y * 40 % 256, 128)) for x in range(w))
                   for y in range(h))
    def chunk(t, d):
        c = struct.pack(">I", len(d)) + t + d
        return c + struct.pack(">I", zlib.crc32(t + d) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))

pic = os.path.join(tmp, "pic.png")
open(pic, "wb").write(png(6, 4))

proc = subprocess.Popen(["soffice", "--headless", "--invisible", "--norestore",
                         "-env:UserInstallation=file://" + tmp + "/profile",
                         "--accept=pipe,name=drwfix%d;urp;" % os.getpid()])
ctx = None
local = uno.getComponentContext()
resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
for _ in range(120):
    try:
        ctx = resolver.resolve("uno:pipe,name=drwfix%d;urp;StarOffice.ComponentContext" % os.getpid())
        break
    except Exception:
        time.sleep(0.5)
smgr = ctx.ServiceManager
desktop = smgr.createInstanceWithContext("com.sun.star.frame.Desktop", ctx)
hidden = PropertyValue(); hidden.Name = "Hidden"; hidden.Value = True
doc = desktop.loadComponentFromURL("private:factory/scalc", "_blank", 0, (hidden,))
sheets = doc.Sheets
sheets.getByIndex(0).Name = "Notes"
for i, name in enumerate(["Shapes", "Controls", "Chart"]):
    sheets.insertNewByName(name, i + 1)

def shape(kind, sheet, x, y, w, h):
    s = doc.createInstance("com.sun.star.drawing." + kind)
    sheet.DrawPage.add(s)
    s.Position = Point(x, y)
    s.Size = Size(w, h)
    return s

notes = sheets.getByName("Notes")
notes.getCellByPosition(0, 0).String = "with note"
notes.Annotations.insertNew(CellAddress(0, 1, 0), "First note")
notes.Annotations.insertNew(CellAddress(0, 3, 4), "Second note, a little longer")
tb = shape("TextShape", notes, 3000, 4000, 5000, 1500)
tb.String = "Text box"

sh = sheets.getByName("Shapes")
shape("RectangleShape", sh, 1000, 1000, 3000, 2000)
shape("EllipseShape", sh, 5000, 1000, 3000, 2000)
ln = shape("LineShape", sh, 1000, 4000, 4000, 1000)
g1 = shape("RectangleShape", sh, 1000, 6000, 2000, 1000)
g2 = shape("EllipseShape", sh, 3500, 6500, 2000, 1000)
coll = smgr.createInstanceWithContext("com.sun.star.drawing.ShapeCollection", ctx)
coll.add(g1)
coll.add(g2)
sh.DrawPage.group(coll)
gp = smgr.createInstanceWithContext("com.sun.star.graphic.GraphicProvider", ctx)
p = PropertyValue(); p.Name = "URL"; p.Value = uno.systemPathToFileUrl(pic)
graphic = gp.queryGraphic((p,))
img = shape("GraphicObjectShape", sh, 8000, 4000, 3000, 2000)
img.Graphic = graphic

ct = sheets.getByName("Controls")
for i in range(5):
    ct.getCellByPosition(5, i).String = "item %d" % i
def control(model, x, y, w, h, **props):
    s = doc.createInstance("com.sun.star.drawing.ControlShape")
    m = doc.createInstance("com.sun.star.form.component." + model)
    for k, v in props.items():
        setattr(m, k, v)
    s.Control = m
    ct.DrawPage.add(s)
    s.Position = Point(x, y)
    s.Size = Size(w, h)
    return s
control("CommandButton", 1000, 1000, 3000, 800, Label="Push")
control("CheckBox", 1000, 2500, 3000, 800, Label="Tick")
control("RadioButton", 1000, 4000, 3000, 800, Label="Pick")
control("ListBox", 5000, 1000, 3000, 2500, StringItemList=("a", "b", "c"))
control("ComboBox", 5000, 4000, 3000, 800, StringItemList=("x", "y"))

ch = sheets.getByName("Chart")
for r, (a, b) in enumerate([("x", "y"), (1, 3), (2, 5), (3, 4)]):
    for c, v in enumerate((a, b)):
        cell = ch.getCellByPosition(c, r)
        if isinstance(v, str): cell.String = v
        else: cell.Value = v
rng = CellRangeAddress(3, 0, 0, 1, 3)
ch.Charts.addNewByName("Chart1", Rectangle(3000, 500, 9000, 6000), (rng,), True, True)

out = os.path.join(tmp, "lo-drawings.xls")
f = PropertyValue(); f.Name = "FilterName"; f.Value = "MS Excel 97"
doc.storeToURL(uno.systemPathToFileUrl(out), (f,))
doc.close(True)
try:
    desktop.terminate()
except Exception:
    pass
proc.wait(timeout=60)
shutil.copy(out, os.path.join(here, "lo-drawings.xls"))
shutil.rmtree(tmp, ignore_errors=True)
print("written", os.path.join(here, "lo-drawings.xls"))
