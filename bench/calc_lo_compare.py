#!/usr/bin/python3
# Calculation of a LibreOffice-written workbook, side by side with LibreOffice:
# a sheet of 100,000 native formulas (chains down the sheet, 3-D references
# and SUM over ranges of another sheet, IF, ROUND, MOD) is made once by
# LibreOffice and saved as Excel 97; then, interleaved, LibreOffice's
# calculateAll of the loaded file (timed inside its process), the engine's
# calculation of every formula cell (xlsbench calc, timed inside its process)
# and the same work the way a script does it through the Xtra in xtrahost:
# load, SetCellDouble on two inputs, GetCellDoubleFormula of a cell of the
# first sheet, setActiveSheet(2), GetCellDoubleFormula of a cell of the second
# sheet whose 3-D references read the first. The script's time is the wall
# time of that xtrahost run less the median of the runs which only make the
# Xtra's instance (start-up and loading the Xtras), one of them before each
# script run: a single start-up held up by the host would otherwise make its
# pair's time wrong, even below zero. The results of the two getters
# are checked against LibreOffice's with the same two inputs.
# Prints the median of RUNS for each and the ratios against their goals (the
# engine at most 0.5 of LibreOffice's time, the script's way at most 0.35).
# Run: /usr/bin/python3 bench/calc_lo_compare.py BUILD_DIR [RUNS]
import os
import shutil
import statistics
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
# The two inputs a script sets (Data!A1 and Data!A500) and the two results it
# reads: Data!B1 on the first sheet and the end of the chain on the second.
INPUTS = ((1, 1, 7.25), (1, 500, 42.5))
FIRST, SECOND = (2, 1), (2, ROWS)
LINGO_GOAL, ENGINE_GOAL = 0.35, 0.5


def make(desktop, path):
    doc = desktop.loadComponentFromURL("private:factory/scalc", "_blank", 0, (prop("Hidden", True),))
    data = doc.Sheets.getByIndex(0)
    data.Name = "Data"
    doc.Sheets.insertNewByName("Calc", 1)
    calc = doc.Sheets.getByName("Calc")
    data.getCellRangeByName("A1:A1000").setDataArray(tuple((float(i % 97) + 0.5,) for i in range(1000)))
    data.getCellRangeByName("B1").setFormula("=SUM(A1:A1000)/1000+MAX(A1:A1000)")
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


# LibreOffice's results of the two cells the script reads, with its two inputs.
def lo_expected(desktop, path):
    doc = lo_session.load(desktop, path)
    data = doc.Sheets.getByIndex(0)
    for col, row, value in INPUTS:
        data.getCellByPosition(col - 1, row - 1).setValue(value)
    doc.calculateAll()
    got = (data.getCellByPosition(FIRST[0] - 1, FIRST[1] - 1).getValue(),
           doc.Sheets.getByIndex(1).getCellByPosition(SECOND[0] - 1, SECOND[1] - 1).getValue())
    doc.close(True)
    return got


def lingo_scripts(work, path):
    start = ['x = new(xtra "qevXLS")']
    full = ["the floatPrecision = 15"] + start + ['x.loadFromFile("%s")' % path]
    full += ["x.SetCellDouble(%d, %d, %r)" % i for i in INPUTS]
    full += ["put x.GetCellDoubleFormula(%d, %d)" % FIRST, "x.setActiveSheet(2)",
             "put x.GetCellDoubleFormula(%d, %d)" % SECOND, "put x.errorMsg()"]
    names = []
    for name, lines in (("start.lingo", start + ["put 1"]), ("calc.lingo", full)):
        names.append(os.path.join(work, name))
        with open(names[-1], "w") as f:
            f.write("\n".join(lines) + "\n")
    return names


# Wall milliseconds and output of one xtrahost run of SCRIPT.
def xtrahost(build, script):
    t0 = time.perf_counter()
    out = subprocess.run([os.path.join(build, "bin", "xtrahost"), "--xtras", os.path.join(build, "xtras"), script],
                         check=True, capture_output=True, text=True).stdout
    return (time.perf_counter() - t0) * 1000, out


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
        start, script = lingo_scripts(work, path)
        lingo = os.path.exists(os.path.join(build, "bin", "xtrahost"))
        with lo_session.office() as desktop:
            make(desktop, path)
            expected = lo_expected(desktop, path)
            lo, we, li, starts = [], [], [], []
            for _ in range(runs):
                ms, total = lo_run(desktop, path)
                lo.append(ms)
                ms, line = ours(build, path)
                we.append(ms)
                if lingo:
                    base, _ = xtrahost(build, start)
                    starts.append(base)
                    ms, out = xtrahost(build, script)
                    li.append(ms)
        m_lo, m_we = statistics.median(lo), statistics.median(we)
        if lingo:
            m_start = statistics.median(starts)
            li = [ms - m_start for ms in li]

        def verdict(ratio, goal):
            return "goal at most %g: %s" % (goal, "met" if ratio <= goal else "missed")
        print("calculation of 100,000 formulas (median of %d, interleaved, load %s):" %
              (runs, open("/proc/loadavg").read().split()[0]))
        print("  LibreOffice calculateAll %.1f ms" % m_lo)
        print("  engine (xlsbench calc)   %.1f ms, ratio %.2f (%s)" % (m_we, m_we / m_lo, verdict(m_we / m_lo,
                                                                                                 ENGINE_GOAL)))
        if lingo:
            m_li = statistics.median(li)
            print("  Lingo path (xtrahost)    %.1f ms, ratio %.2f (%s)" % (m_li, m_li / m_lo, verdict(m_li / m_lo,
                                                                                                     LINGO_GOAL)))
        print("  LibreOffice runs: %s (checksum %.17g)" % (" ".join("%.0f" % v for v in lo), total))
        print("  engine runs:      %s (%s)" % (" ".join("%.0f" % v for v in we), line))
        if lingo:
            got = [line[3:] if line.startswith("-- ") else line for line in out.splitlines()]
            print("  Lingo runs:       %s (the start-up's median of %.1f ms subtracted; results %s, LibreOffice "
                  "%.15g %.15g)" % (" ".join("%.0f" % v for v in li), m_start, " ".join(got), *expected))
            try:
                values = [float(v) for v in got[:2]]
            except ValueError:
                values = []
            if len(got) != 3 or got[2] != '""' or len(values) != 2 or \
                    any(abs(a - b) > 1e-9 * max(1.0, abs(b)) for a, b in zip(values, expected)):
                raise SystemExit("the script's results differ from LibreOffice's: %r" % out)
        else:
            print("  Lingo path: xtrahost not built; skipped")
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
