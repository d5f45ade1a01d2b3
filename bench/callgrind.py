#!/usr/bin/python3
# Where the instructions of a read, a dump and a write go, counted by valgrind's
# callgrind: counts of executed instructions do not change with the machine's
# load, so a step's gain shows even where wall times spread. On the workbook of
# bench/run.sh (two sheets of 50,000 rows written by bench/xlwt_write.py) it
# runs `xlsbench read`, `xlsbench dump`, `xlsbench write` and, when it is
# built, bench/freexl_read (the C reader library), and prints per phase the
# instructions (inclusive of what a phase calls) with their share, then the
# functions that execute most of their own. Kernel work (page faults, the
# file's pages copied) is not counted: `perf stat -e task-clock` shows it as
# system time.
# Run: /usr/bin/python3 bench/callgrind.py BUILD_DIR [ROWS] [TOP]
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

# Phases: a label and a sum of terms, each (sign, kind, pattern): kind "incl"
# takes a function's inclusive count, "self" its own, "total" the program's.
# A pattern matches the start of the demangled name.
READ = [
    ("process start (before main)", [(1, "total", ""), (-1, "incl", r"main$")]),
    ("open the file (compound file, stream)", [(1, "incl", r"xls::TXLSStream::OpenRead\(")]),
    ("record loop (the reader's own)", [(1, "self", r"xls::TXLSReader::Read\(")]),
    ("shared strings (SST, CONTINUE)", [(1, "incl", r"xls::TXLSReader::DoSST\(")]),
    ("rows (ROW)", [(1, "incl", r"xls::TXLSReader::DoRow\(")]),
    ("number cells (MULRK, RK, NUMBER)", [(1, "incl", r"xls::TXLSReader::Do(MulRK|RK|Number)\(")]),
    ("text cells (LABELSST)", [(1, "incl", r"xls::TXLSReader::DoLabelSST\(")]),
    ("  of the cells: made and put in the block pool (TSheet's adders)",
     [(1, "incl", r"xls::TSheet::(PutFile|AddFloat|AddRKs|AddSSTString|AddBlank|AddBlanks|AddBoolean|AddError)\(")]),
    ("rest of the load", [(1, "incl", r"xls::TXLSWorkbook::LoadFromStream\("),
                          (-1, "incl", r"xls::TXLSReader::Read\("), (-1, "incl", r"xls::TXLSStream::OpenRead\(")]),
    ("the tool's visit of every cell (not the load)", [(1, "incl", r"\(anonymous namespace\)::Read\("),
                                                       (-1, "incl", r"xls::TXLSWorkbook::LoadFromStream\(")]),
]
DUMP = [
    ("process start (before main)", [(1, "total", ""), (-1, "incl", r"main$")]),
    ("the load", [(1, "incl", r"xls::TXLSWorkbook::LoadFromStream\(")]),
    ("numbers as text (PutNumberAt, Put17, where not inlined)",
     [(1, "incl", r"\(anonymous namespace\)::(PutNumberAt|Put17|TOutput::PutNumber)\(")]),
    ("the walk, lines and 8-bit texts into the buffer (Dump's own)",
     [(1, "self", r"\(anonymous namespace\)::Dump\(")]),
    ("16-bit texts out of the SST (TSST2::GetText)", [(1, "incl", r"xls::TSST2::GetText\(")]),
    ("16-bit texts escaped (TOutput::PutEscaped)",
     [(1, "incl", r"\(anonymous namespace\)::TOutput::PutEscaped\(")]),
]
WRITE = [
    ("process start (before main)", [(1, "total", ""), (-1, "incl", r"main$")]),
    ("the tool's own loop (Main: numbers and texts made)", [(1, "self", r"Main\(")]),
    ("the heap (malloc, free: mostly the tool's texts)", [(1, "incl", r"(malloc|free)$")]),
    ("cells set (SetCellInteger, SetCellFloat, SetCellString)",
     [(1, "incl", r"xls::TSheet::SetCell(Integer|Float|String)\(")]),
    ("  of which the string table (TSST2::AddText)", [(1, "incl", r"xls::TSST2::AddText\(")]),
    ("  of which the block pool (TSheet::PutNew)", [(1, "incl", r"xls::TSheet::PutNew\(")]),
    ("the save (TXLSWorkbook::WriteToStream)", [(1, "incl", r"xls::TXLSWorkbook::WriteToStream\(")]),
    ("  of which the string table (TSST2::WriteSST)", [(1, "incl", r"xls::TSST2::WriteSST\(")]),
    ("  of which the cell records (TSheet::WriteCells)", [(1, "incl", r"xls::TSheet::WriteCells\(")]),
    ("    record buffers grown (vector insert)", [(1, "incl", r"void std::vector<unsigned char.*_M_range_insert")]),
    ("    records into the stream (TXLSStream::Write)", [(1, "incl", r"xls::TXLSStream::Write\(")]),
]
FREEXL = [
    ("freexl_open (whole file parsed)", [(1, "incl", r"freexl_open$")]),
    ("  of which text conversion (iconv)", [(1, "incl", r"iconv$")]),
    ("freexl_get_cell_value", [(1, "incl", r"freexl_get_cell_value$")]),
    ("freexl_close", [(1, "incl", r"freexl_close$")]),
    ("heap (malloc, free)", [(1, "incl", r"(malloc|free)$")]),
]

LINE = re.compile(r"^\s*([\d,]+) \(\s*[\d.]+%\)\s+(?:\S*?:)?(.*?)(?: \[[^\]]*\])?\s*$")


def counts(out, inclusive):
    text = subprocess.run(["callgrind_annotate", "--inclusive=" + ("yes" if inclusive else "no"),
                           "--threshold=100", out], check=True, capture_output=True, text=True).stdout
    total, funcs, body = 0, {}, False
    for line in text.splitlines():
        if "PROGRAM TOTALS" in line:
            total = int(line.split()[0].replace(",", ""))
            continue
        if "file:function" in line:
            body = True
            continue
        m = LINE.match(line) if body else None
        if m:
            name = m.group(2)
            name = name[4:] if name.startswith("???:") else name
            funcs[name] = funcs.get(name, 0) + int(m.group(1).replace(",", ""))
    return total, funcs


def term(kind, pattern, total, incl, own):
    if kind == "total":
        return total
    table = incl if kind == "incl" else own
    rx = re.compile(pattern)
    # A recursive function's second level ('2) is already inside the first.
    return sum(v for k, v in table.items() if "'" not in k and rx.match(k))


def profile(work, label, argv, phases, top):
    out = os.path.join(work, "cg.out")
    subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out] + argv, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    total, incl = counts(out, True)
    _, own = counts(out, False)
    print("== %s: %s instructions" % (label, format(total, ",")))
    for name, terms in phases:
        n = sum(sign * term(kind, pat, total, incl, own) for sign, kind, pat in terms)
        print("   %-58s %13s  %5.1f%%" % (name, format(n, ","), 100.0 * n / total if total else 0))
    print("   functions by their own instructions:")
    for name, n in sorted(own.items(), key=lambda kv: -kv[1])[:top]:
        print("   %13s  %5.1f%%  %s" % (format(n, ","), 100.0 * n / total, name[:100]))


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    rows = sys.argv[2] if len(sys.argv) > 2 else "50000"
    top = int(sys.argv[3]) if len(sys.argv) > 3 else 12
    if not shutil.which("valgrind") or not shutil.which("callgrind_annotate"):
        raise SystemExit("valgrind (Debian package valgrind) is not installed")
    xlsbench = os.path.join(build, "bin", "xlsbench")
    freexl = os.path.join(build, "bin", "freexl_read")
    work = tempfile.mkdtemp(prefix="callgrind-")
    try:
        book = os.path.join(work, "xlwt.xls")
        subprocess.run(["/usr/bin/python3", os.path.join(HERE, "xlwt_write.py"), rows, book], check=True)
        print("two sheets x %s rows written by xlwt (%d bytes)" % (rows, os.path.getsize(book)))
        profile(work, "xlsbench read", [xlsbench, "read", book], READ, top)
        if os.path.exists(freexl):
            profile(work, "freexl_read (the C reader library)", [freexl, book], FREEXL, top)
        profile(work, "xlsbench dump", [xlsbench, "dump", book], DUMP, top)
        profile(work, "xlsbench write %s" % rows, [xlsbench, "write", rows, os.path.join(work, "ours.xls")], WRITE,
                top)
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
