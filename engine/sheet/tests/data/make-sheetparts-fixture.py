#!/usr/bin/python3
# Makes sheetparts-lo.xls: a BIFF8 workbook written by LibreOffice with data
# validations, hyperlinks, conditional formats and an active auto-filter, and
# sheetparts-gnumeric.xls, the same workbook as Gnumeric's ssconvert writes it.
# Run by hand; the results are committed so that the tests start no office suite.
import os
import shutil
import subprocess
import sys
import tempfile
import time

import uno
from com.sun.star.beans import PropertyValue


def prop(name, value):
    p = PropertyValue()
    p.Name = name
    p.Value = value
    return p


desktop_ctx = [None]


def start_office(profile):
    pipe = "losp%d" % os.getpid()
    proc = subprocess.Popen(
        ["soffice", "--headless", "--invisible", "--nologo", "--norestore",
         "-env:UserInstallation=file://" + profile,
         "--accept=pipe,name=%s;urp;StarOffice.ComponentContext" % pipe],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    local = uno.getComponentContext()
    resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
    for _ in range(300):
        try:
            ctx = resolver.resolve("uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe)
            desktop = ctx.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", ctx)
            desktop_ctx[0] = ctx
            return proc, desktop
        except Exception:
            time.sleep(0.2)
    proc.kill()
    raise SystemExit("LibreOffice did not start")


def enum(type_name, value):
    return uno.Enum(type_name, value)


def validate(sheet, rng, vtype, op, f1, f2="", title="", msg="", etitle="", emsg="", style="STOP"):
    r = sheet.getCellRangeByName(rng)
    v = r.Validation
    v.Type = enum("com.sun.star.sheet.ValidationType", vtype)
    v.setOperator(enum("com.sun.star.sheet.ConditionOperator", op))
    v.setFormula1(f1)
    v.setFormula2(f2)
    v.ShowInputMessage = bool(title or msg)
    v.InputTitle = title
    v.InputMessage = msg
    v.ShowErrorMessage = True
    v.ErrorTitle = etitle
    v.ErrorMessage = emsg
    v.ErrorAlertStyle = enum("com.sun.star.sheet.ValidationAlertStyle", style)
    v.IgnoreBlankCells = True
    r.Validation = v


def link(doc, sheet, cell, url, text):
    c = sheet.getCellRangeByName(cell)
    field = doc.createInstance("com.sun.star.text.TextField.URL")
    field.URL = url
    field.Representation = text
    c.insertTextContent(c.createTextCursor(), field, False)


def condition(doc, sheet, rng, op, f1, f2, style):
    r = sheet.getCellRangeByName(rng)
    cf = r.ConditionalFormat
    cf.addNew((prop("Operator", enum("com.sun.star.sheet.ConditionOperator", op)),
               prop("Formula1", f1), prop("Formula2", f2), prop("StyleName", style)))
    r.ConditionalFormat = cf


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    profile = tempfile.mkdtemp(prefix="losp")
    tmp = tempfile.mkdtemp(prefix="lospout")
    proc, desktop = start_office(profile)
    try:
        doc = desktop.loadComponentFromURL("private:factory/scalc", "_blank", 0, (prop("Hidden", True),))
        styles = doc.StyleFamilies.getByName("CellStyles")
        for name, color, bold, back in (("RedBold", 0xFF0000, True, -1), ("GreenFill", 0x006600, False, 0xCCFFCC)):
            st = doc.createInstance("com.sun.star.style.CellStyle")
            styles.insertByName(name, st)
            st.CharColor = color
            st.CharWeight = 150.0 if bold else 100.0
            if back >= 0:
                st.CellBackColor = back
                st.IsCellBackgroundTransparent = False
        sheets = doc.Sheets
        s1 = sheets.getByIndex(0)
        s1.Name = "Checks"
        sheets.insertNewByName("Links", 1)
        sheets.insertNewByName("Filter", 2)
        s2 = sheets.getByName("Links")
        s3 = sheets.getByName("Filter")

        validate(s1, "A1:A10", "LIST", "NONE", '"red";"green";"blue"', title="Colour", msg="Pick one",
                 etitle="Wrong", emsg="Not a colour")
        validate(s1, "B1:B5", "WHOLE", "BETWEEN", "1", "100", etitle="Range", emsg="1 to 100", style="WARNING")
        validate(s1, "C1:C3", "LIST", "NONE", "$Links.$A$1:$A$4")
        validate(s1, "D1", "DECIMAL", "GREATER", "2.5", style="INFO")
        validate(s1, "E2:E4", "TEXT_LEN", "LESS_EQUAL", "5", title="Short", msg="At most five")
        for row in range(10):
            s1.getCellByPosition(5, row).Value = row * 3
        condition(doc, s1, "F1:F10", "BETWEEN", "3", "9", "RedBold")
        condition(doc, s1, "F1:F10", "GREATER", "20", "", "GreenFill")
        condition(doc, s1, "G1:G4", "FORMULA", "MOD(F1;2)=0", "", "GreenFill")

        link(doc, s2, "A1", "https://example.org/page?x=1", "Example")
        link(doc, s2, "A2", "mailto:someone@example.org", "Mail")
        link(doc, s2, "A3", "#Checks.B2", "Inside")
        link(doc, s2, "A4", "../../other/book.xls", "Up two")
        link(doc, s2, "A5", "file:///tmp/abs.txt", "Absolute")

        data = [("fruit", "count"), ("apple", 4), ("pear", 7), ("plum", 1), ("apple", 9), ("fig", 12)]
        for r, row in enumerate(data):
            for c, value in enumerate(row):
                cell = s3.getCellByPosition(c, r)
                if isinstance(value, str):
                    cell.String = value
                else:
                    cell.Value = value
        frame = doc.CurrentController.Frame
        ctx = desktop_ctx[0]
        dispatcher = ctx.ServiceManager.createInstanceWithContext("com.sun.star.frame.DispatchHelper", ctx)
        doc.CurrentController.setActiveSheet(s3)
        doc.CurrentController.select(s3.getCellRangeByName("A1:B6"))
        dispatcher.executeDispatch(frame, ".uno:DataFilterAutoFilter", "", 0, ())
        rng = s3.getCellRangeByName("A1:B6")
        desc = rng.createFilterDescriptor(True)
        desc.ContainsHeader = True
        f1 = uno.createUnoStruct("com.sun.star.sheet.TableFilterField")
        f1.Field, f1.IsNumeric, f1.StringValue = 0, False, "apple"
        f1.Operator = enum("com.sun.star.sheet.FilterOperator", "EQUAL")
        f2 = uno.createUnoStruct("com.sun.star.sheet.TableFilterField")
        f2.Connection = enum("com.sun.star.sheet.FilterConnection", "OR")
        f2.Field, f2.IsNumeric, f2.StringValue = 0, False, "p\u00e9ar"
        f2.Operator = enum("com.sun.star.sheet.FilterOperator", "EQUAL")
        f3 = uno.createUnoStruct("com.sun.star.sheet.TableFilterField")
        f3.Connection = enum("com.sun.star.sheet.FilterConnection", "AND")
        f3.Field, f3.IsNumeric, f3.NumericValue = 1, True, 2.0
        f3.Operator = enum("com.sun.star.sheet.FilterOperator", "GREATER")
        desc.setFilterFields((f1, f2, f3))
        rng.filter(desc)

        out = os.path.join(tmp, "sheetparts-lo.xls")
        doc.storeToURL(uno.systemPathToFileUrl(out), (prop("FilterName", "MS Excel 97"),))
        doc.close(True)
    finally:
        proc.terminate()
        proc.wait()
        shutil.rmtree(profile, ignore_errors=True)
    shutil.copy(out, os.path.join(here, "sheetparts-lo.xls"))
    subprocess.run(["ssconvert", "--export-type=Gnumeric_Excel:excel_biff8", out,
                    os.path.join(here, "sheetparts-gnumeric.xls")], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
