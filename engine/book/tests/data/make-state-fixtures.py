#!/usr/bin/python3
# Writes the fixtures of what a workbook keeps beside its cells, each saved as
# BIFF8 by LibreOffice (headless, through python3-uno):
#   protection-lo.xls  sheet "Open" unprotected, sheet "Locked" protected
#                      without a password, sheet "Keyed" with the password "pw"
#   palette-lo.xls     cells whose font and fill colours are not in the
#                      default palette, so that the file holds a PALETTE record
# Run from this folder: /usr/bin/python3 make-state-fixtures.py
import os, sys, uno

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "..", "formula", "tests", "tools"))
import lo_session  # noqa: E402
from lo_session import prop  # noqa: E402


def new_book(desktop, names):
    doc = desktop.loadComponentFromURL("private:factory/scalc", "_blank", 0, (prop("Hidden", True),))
    sheets = doc.Sheets
    sheets.getByIndex(0).Name = names[0]
    for i, name in enumerate(names[1:], 1):
        sheets.insertNewByName(name, i)
    for i, name in enumerate(names):
        sheets.getByIndex(i).getCellByPosition(0, 0).String = name
        sheets.getByIndex(i).getCellByPosition(1, 1).Value = i + 1
    return doc


def save(doc, name):
    doc.storeToURL(uno.systemPathToFileUrl(os.path.join(here, name)), (prop("FilterName", "MS Excel 97"),))
    doc.close(True)


with lo_session.office("lostate") as desktop:
    doc = new_book(desktop, ["Open", "Locked", "Keyed"])
    doc.Sheets.getByIndex(1).protect("")
    doc.Sheets.getByIndex(2).protect("pw")
    save(doc, "protection-lo.xls")

    doc = new_book(desktop, ["Colours"])
    sheet = doc.Sheets.getByIndex(0)
    for row, colour in enumerate((0x123456, 0xABCDEF, 0x7F3F1F)):
        cell = sheet.getCellByPosition(0, row + 2)
        cell.String = "colour %06X" % colour
        cell.CharColor = colour
        cell.CellBackColor = colour ^ 0xFFFFFF
    save(doc, "palette-lo.xls")
