#!/usr/bin/python3
# Calculation of a LibreOffice-written workbook, side by side with LibreOffice:
# a sheet of 100,000 native formulas (chains down the sheet, 3-D references
# and SUM over ranges of another sheet, IF, ROUND, MOD) is made once by
# LibreOffice and saved as Excel 97; then, interleaved, LibreOffice's
# calculateAll of the loaded file (timed inside its process) and the engine's
# calculation of every formula cell (xlsbench calc, timed inside its process).
# Prints the best of RUNS for each and the ratio.
# Run: /usr/bin/python3 bench/calc_lo_compare.py BUILD_DIR [RUNS]
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "engine", "formula", "tests",
                                "tools"))
import lo_session  # noqa: E402
from lo_session import prop  # noqa: E402
import uno  # noqa: E402

ROWS = 25000  # four formula columns


def make(desktop, path):
    doc = desktop.loadComponentFromURL("private:factory/scalc", "_blank", 0, (prop("Hidden", True),))
    data = doc.Sheets.getByIndex(0)
    data.Name = "Data"
    doc.Sheets.insertNewByName("Calc", 1)
    calc = doc.Sheets.getByName("Calc")
    data.getCellRangeByName("A1:A1000").setDataArray(tuple((float(i % 97) + 0.5,) for i in range(1000)))
    rows = []
    for r in range(1, ROWS + 1):
        k = (r - 1) % 990 + 1
        b = "=$Data.A1" if r == 1 else "=B%d+$Data.A%d*0.001" % (r - 1, k)
        rows.append((b, "=SUM($Data.A%d:A%d)" % (k, k + 9), "=IF(B%d>C%d;B%d-C%d;C%d*0.5)" % (r, r, r, r, r),
                     "=ROUND(D%d/3;2)+MOD(%d;7)" % (r, r)))
    calc.getCellRangeByName("B1:E%d" % ROWS).setFormulaArray(tuple(rows))
    doc.storeToURL(uno.systemPathToFileUrl(path), (prop("FilterName", "MS Excel 97"),))
    doc.close(True)


def lo_run(desktop, path):
    doc = lo_session.load(desktop, path)
    t0 = time.perf_counter()
    doc.calculateAll()
    ms = (time.perf_counter() - t0) * 1000
    values = doc.Sheets.getByName("Calc").getCellRangeByName("B1:E%d" % ROWS).getDataArray()
    doc.close(True)
    return ms, sum(v for row in values for v in row)


def ours(build, path):
    out = subprocess.run([os.path.join(build, "bin", "xlsbench"), "calc", path, "1"], check=True,
                         capture_output=True, text=True).stdout
    return float(out.split()[0]), out.strip()


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    work = tempfile.mkdtemp(prefix="calc-bench-")
    path = os.path.join(work, "calc-100k.xls")
    try:
        with lo_session.office() as desktop:
            make(desktop, path)
            lo, we = [], []
            for _ in range(runs):
                ms, total = lo_run(desktop, path)
                lo.append(ms)
                ms, line = ours(build, path)
                we.append(ms)
        print("calculation of 100,000 formulas (best of %d, interleaved): LibreOffice %.1f ms, engine %.1f ms, "
              "ratio %.2f" % (runs, min(lo), min(we), min(we) / min(lo)))
        print("  LibreOffice runs: %s (checksum %.17g)" % (" ".join("%.0f" % v for v in lo), total))
        print("  engine runs:      %s (%s)" % (" ".join("%.0f" % v for v in we), line))
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
