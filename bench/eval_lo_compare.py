#!/usr/bin/python3
# The sheet of bench_eval (100,002 formula cells: arithmetic, SUM over ranges,
# LOOKUP in a sorted column) recalculated by LibreOffice: the file is built once,
# then a fresh headless LibreOffice loads it, recalculates everything and quits;
# prints the recalculation time and the whole process's time.
# Run: /usr/bin/python3 bench/eval_lo_compare.py
import os
import subprocess
import tempfile
import time

import uno
from com.sun.star.beans import PropertyValue

ROWS = 33334


def start(profile, pipe):
    proc = subprocess.Popen(["soffice", "--headless", "--invisible", "--norestore", "--nologo",
                             "-env:UserInstallation=file://" + profile, "--accept=pipe,name=%s;urp;" % pipe],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    local = uno.getComponentContext()
    resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
    for _ in range(240):
        try:
            ctx = resolver.resolve("uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe)
            return proc, ctx.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", ctx)
        except Exception:
            time.sleep(0.25)
    raise RuntimeError("LibreOffice did not start")


def prop(name, value):
    p = PropertyValue()
    p.Name, p.Value = name, value
    return p


def stop(proc, desktop):
    try:
        desktop.terminate()
    except Exception:
        pass
    proc.wait(timeout=120)


def main():
    work = tempfile.mkdtemp(prefix="lo-bench-")
    path = os.path.join(work, "bench.ods")
    proc, desktop = start(os.path.join(work, "p1"), "evalbench1")
    doc = desktop.loadComponentFromURL("private:factory/scalc", "_blank", 0, (prop("Hidden", True),))
    sheet = doc.Sheets.getByIndex(0)
    data = tuple((float(r), float((r * 7) % 100),
                  "=A%d*2+B%d" % (r, r), "=SUM(A%d:B%d)" % (r, r + 9), "=LOOKUP(B%d;$A$1:$A$100)" % r)
                 for r in range(1, ROWS + 1))
    sheet.getCellRangeByName("A1:E%d" % ROWS).setFormulaArray(data)
    doc.storeToURL(uno.systemPathToFileUrl(path), (prop("FilterName", "calc8"),))
    doc.close(True)
    stop(proc, desktop)

    t0 = time.monotonic()
    proc, desktop = start(os.path.join(work, "p2"), "evalbench2")
    doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(path), "_blank", 0, (prop("Hidden", True),))
    t1 = time.monotonic()
    doc.calculateAll()
    t2 = time.monotonic()
    c100 = doc.Sheets.getByIndex(0).getCellRangeByName("C100").getValue()
    doc.close(True)
    stop(proc, desktop)
    t3 = time.monotonic()
    print("LibreOffice: %d formula cells, calculateAll %.0f ms, whole process (start, load, recalculate, quit) %.0f ms,"
          " C100 = %g" % (ROWS * 3, (t2 - t1) * 1000, (t3 - t0) * 1000, c100))


if __name__ == "__main__":
    main()
