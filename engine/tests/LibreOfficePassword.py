#!/usr/bin/python3
# Drives a headless LibreOffice through python3-uno to save a workbook with a
# password ("MS Excel 97") or to open one with a password and print its cells.
#   LibreOfficePassword.py save IN OUT.xls PASSWORD
#   LibreOfficePassword.py dump IN.xls PASSWORD...
# dump tries each password in turn within one office start-up and prints, per
# password, "try N" and then one "sheet<TAB>row<TAB>col<TAB>text" line per cell,
# or "not opened".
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


def start_office(profile):
    pipe = "lopw%d" % os.getpid()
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
            return proc, desktop
        except Exception:
            time.sleep(0.2)
    proc.kill()
    raise SystemExit("LibreOffice did not start")


def stop_office(proc, desktop, profile):
    try:
        desktop.terminate()
    except Exception:
        pass
    try:
        proc.wait(timeout=30)
    except subprocess.TimeoutExpired:
        proc.kill()
    shutil.rmtree(profile, ignore_errors=True)


def main():
    mode = sys.argv[1]
    profile = tempfile.mkdtemp(prefix="lopw")
    proc, desktop = start_office(profile)
    try:
        if mode == "save":
            src, out, password = sys.argv[2], sys.argv[3], sys.argv[4]
            doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(os.path.abspath(src)), "_blank", 0,
                                               (prop("Hidden", True),))
            doc.storeToURL(uno.systemPathToFileUrl(os.path.abspath(out)),
                           (prop("FilterName", "MS Excel 97"), prop("Password", password)))
            doc.close(True)
        else:
            src = sys.argv[2]
            for n, password in enumerate(sys.argv[3:]):
                print("try %d" % n)
                try:
                    doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(os.path.abspath(src)), "_blank", 0,
                                                       (prop("Hidden", True), prop("Password", password)))
                except Exception:
                    doc = None
                if doc is None:
                    print("not opened")
                    continue
                sheets = doc.Sheets
                for s in range(sheets.Count):
                    sheet = sheets.getByIndex(s)
                    cur = sheet.createCursor()
                    cur.gotoEndOfUsedArea(False)
                    addr = cur.RangeAddress
                    for r in range(addr.EndRow + 1):
                        for c in range(addr.EndColumn + 1):
                            text = sheet.getCellByPosition(c, r).String
                            if text:
                                print("%d\t%d\t%d\t%s" % (s, r, c, text))
                doc.close(True)
    finally:
        stop_office(proc, desktop, profile)


if __name__ == "__main__":
    main()
