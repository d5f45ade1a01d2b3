#!/usr/bin/python3
# Makes with LibreOffice headless, by hand (the result is committed),
# lo-filter-columns.xls: sheet "Filter" with an auto-filter over A1:D7 that
# shows the rows whose second column ("count") is greater than 5 and whose
# third column ("shop") is "x".
import os, shutil, subprocess, tempfile, time
import uno
from com.sun.star.beans import PropertyValue

here = os.path.dirname(os.path.abspath(__file__))
tmp = tempfile.mkdtemp()
pipe = "lofilter%d" % os.getpid()
proc = subprocess.Popen(["soffice", "--headless", "--invisible", "--norestore",
                         "-env:UserInstallation=file://" + tmp + "/profile",
                         "--accept=pipe,name=%s;urp;" % pipe],
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
local = uno.getComponentContext()
resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
ctx = None
for _ in range(600):
    try:
        ctx = resolver.resolve("uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe)
        break
    except Exception:
        time.sleep(0.5)
smgr = ctx.ServiceManager
desktop = smgr.createInstanceWithContext("com.sun.star.frame.Desktop", ctx)
hidden = PropertyValue(); hidden.Name = "Hidden"; hidden.Value = True

doc = desktop.loadComponentFromURL("private:factory/scalc", "_blank", 0, (hidden,))
sheet = doc.Sheets.getByIndex(0)
sheet.Name = "Filter"
rows = [("fruit", "count", "shop", "note"), ("apple", 4, "x", "a"), ("pear", 7, "x", "b"), ("plum", 1, "y", "c"),
        ("apple", 9, "z", "d"), ("fig", 12, "x", "e"), ("kiwi", 6, "y", "f")]
for r, row in enumerate(rows):
    for c, v in enumerate(row):
        cell = sheet.getCellByPosition(c, r)
        if isinstance(v, str): cell.String = v
        else: cell.Value = v
frame = doc.CurrentController.Frame
dispatcher = smgr.createInstanceWithContext("com.sun.star.frame.DispatchHelper", ctx)
doc.CurrentController.select(sheet.getCellRangeByName("A1:D7"))
dispatcher.executeDispatch(frame, ".uno:DataFilterAutoFilter", "", 0, ())
rng = sheet.getCellRangeByName("A1:D7")
desc = rng.createFilterDescriptor(True)
desc.ContainsHeader = True
count = uno.createUnoStruct("com.sun.star.sheet.TableFilterField")
count.Field, count.IsNumeric, count.NumericValue = 1, True, 5.0
count.Operator = uno.Enum("com.sun.star.sheet.FilterOperator", "GREATER")
shop = uno.createUnoStruct("com.sun.star.sheet.TableFilterField")
shop.Connection = uno.Enum("com.sun.star.sheet.FilterConnection", "AND")
shop.Field, shop.IsNumeric, shop.StringValue = 2, False, "x"
shop.Operator = uno.Enum("com.sun.star.sheet.FilterOperator", "EQUAL")
desc.setFilterFields((count, shop))
rng.filter(desc)
out = os.path.join(tmp, "lo-filter-columns.xls")
f = PropertyValue(); f.Name = "FilterName"; f.Value = "MS Excel 97"
doc.storeToURL(uno.systemPathToFileUrl(out), (f,))
shutil.copy(out, os.path.join(here, "lo-filter-columns.xls"))
try:
    doc.close(True)
except Exception:
    pass
print("written", os.path.join(here, "lo-filter-columns.xls"))
try:
    desktop.terminate()
except Exception:
    pass
proc.wait(timeout=120)
shutil.rmtree(tmp, ignore_errors=True)
