#!/usr/bin/python3
"""The corpus check: runs the engine over every .xls file of a folder and
judges what it reads and writes by independent readers.

Per file, checks:
  open    the engine loads it (xlsbench dump), or refuses with which error
  oracle  xlrd reads the original, else npm xlsx; neither: no reader can judge it
  cells   the engine's cells equal the reader's
  save    after a load and a save (qevXLS through xtrahost), the reader reads
          the copy with the same cells
  getter  after a load, one formula getter per sheet and a save, no value of
          the original is lost, turned into an error or changed (but for
          results of volatile functions)
  lo      LibreOffice shows the copy of "save" as it shows the original (CSV
          of every sheet)

Prints one line per file that falls short, then a table. A file that no
reader opens and the engine refuses with its own message is reported, not
counted as a shortfall. The list of known shortfalls (known-shortfalls.txt
beside this script, for the default corpus) names them file by file, check by
check, with the reason: the run exits 1 when a file falls short in a way the
list does not name, when a listed shortfall no longer happens, and on any
crash or hang. --update rewrites the list from the run. Another folder is
judged alone unless --known names a list for it: every shortfall, crash or
hang makes the run exit 1.

  corpus.py [--build DIR] [--jobs N] [--known FILE] [--update] [--without-libreoffice] [CORPUS]
"""
import argparse
import concurrent.futures
import csv
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "engine", "book", "tests"))

CHECKS = ["open", "oracle", "cells", "save", "getter", "lo"]
TITLES = {
    "open": "opened by the engine",
    "oracle": "read by xlrd or npm xlsx",
    "cells": "cells equal the reader's",
    "save": "load, save: same cells",
    "getter": "load, getter, save: none lost",
    "lo": "LibreOffice: copy as original",
}
# A generous limit per engine run, so that a busy machine shows no false hangs.
TIMEOUT = 120
READER_TIMEOUT = 300
LO_TIMEOUT = 300
LO_CSV = "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1"


def esc(s):
    return s.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n").replace("\r", "\\r")


# ---------------------------------------------------------------------------
# Listings: {(sheet, row, col): (kind, text)} with kind n, s, b, e (and f for
# the engine's formula cells, whose kind the dump does not give); numbers as
# "%.17g", text escaped as the dump escapes it.

# Functions whose result changes from one calculation to the next.
VOLATILE = re.compile(r"\b(RAND|RANDBETWEEN|NOW|TODAY|OFFSET|INDIRECT|CELL|INFO)\(")


def parse_dump(text):
    """The engine's listing, and the cells whose formula is volatile."""
    cells, volatile = {}, set()
    for line in text.splitlines():
        parts = line.split("\t")
        if len(parts) < 5:
            continue
        cell = (int(parts[0]), int(parts[1]), int(parts[2]))
        cells[cell] = (parts[3], parts[4])
        if len(parts) > 5 and VOLATILE.search(parts[5]):
            volatile.add(cell)
    return cells, volatile


def read_xlrd(path):
    """xlrd's listing of a file, as the engine's tests read it."""
    from BookXlrdCheck import value_lines
    try:
        lines = value_lines(path, False)
    except Exception as e:  # xlrd's refusal, whatever its kind
        return {"error": ("%s: %s" % (type(e).__name__, e)).splitlines()[0] if str(e) else type(e).__name__}
    sheets, cells = [], []
    for t in lines:
        if t[0] == "sheet":
            sheets.append(t[2])
        else:
            cells.append([int(t[0]), int(t[1]), int(t[2]), t[3], t[4]])
    return {"sheets": sheets, "cells": cells}


def listing(result):
    return {(c[0], c[1], c[2]): (c[3], c[4]) for c in result["cells"]}


def number(text):
    try:
        return float(text)
    except ValueError:
        return None


def same_number(a, b):
    return a == b or abs(a - b) <= 1e-9 * max(abs(a), abs(b))


def same_value(ours, theirs):
    """Whether two (kind, text) values are the same value: numbers equal
    (within 1e-9 relative, for numbers that went through decimal text), text,
    booleans and errors equal. A formula cell of the engine takes its kind
    from the other side."""
    (ka, va), (kb, vb) = ours, theirs
    if ka == "f" or kb == "f" or ka == kb:
        if va == vb:
            return True
        if (ka in ("n", "f")) and (kb in ("n", "f")):
            a, b = number(va), number(vb)
            return a is not None and b is not None and same_number(a, b)
    return False


def a1(row, col):
    name = ""
    while True:
        name = chr(65 + col % 26) + name
        col = col // 26 - 1
        if col < 0:
            return "%s%d" % (name, row + 1)


def show(cell, value):
    text = value[1] if len(value[1]) <= 40 else value[1][:37] + "..."
    return "sheet %d %s %s %r" % (cell[0] + 1, a1(cell[1], cell[2]), value[0], text)


def differences(ours, theirs, what_ours, what_theirs, limit=3):
    """(count, first few) of the cells in which two listings differ."""
    bad = []
    for cell in sorted(set(ours) | set(theirs)):
        a, b = ours.get(cell), theirs.get(cell)
        if a is not None and b is not None and same_value(a, b):
            continue
        if a is None:
            bad.append("%s: none in %s" % (show(cell, b), what_ours))
        elif b is None:
            bad.append("%s: none in %s" % (show(cell, a), what_theirs))
        else:
            bad.append("%s, %s %s" % (show(cell, a), what_theirs, show(cell, b).split(" ", 3)[3]))
    return len(bad), bad[:limit]


def losses(original, copy, volatile, limit=3):
    """(count, first few) of the values of the original that the copy lost
    (no value, or empty text), turned into an error or changed (but for
    the results of volatile formulas, which a calculation changes, and empty
    text: a formula whose writer stored no result)."""
    lost, errors, changed = [], [], []
    for cell in sorted(original):
        kind, text = original[cell]
        got = copy.get(cell)
        if got is None or (kind == "s" and text != "" and got == ("s", "")):
            lost.append("%s lost" % show(cell, original[cell]))
        elif got[0] == "e" and kind != "e":
            errors.append("%s became %s" % (show(cell, original[cell]), got[1]))
        elif not same_value(got, original[cell]) and cell not in volatile and original[cell] != ("s", ""):
            changed.append("%s became %s %r" % (show(cell, original[cell]), got[0], got[1][:40]))
    counts = ", ".join("%d %s" % (len(l), what) for l, what in
                       ((lost, "lost"), (errors, "errors"), (changed, "changed")) if l)
    return len(lost) + len(errors) + len(changed), [counts] + (lost + errors + changed)[:limit]


# ---------------------------------------------------------------------------
# Running programs.

def run(cmd, timeout, **kw):
    """(status, stdout, stderr): status "ok", "failed", "crash SIGNAL" or
    "hang". The program runs in a process group of its own, all of which a
    hang ends."""
    p = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True, **kw)
    try:
        out, err = p.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        os.killpg(p.pid, signal.SIGKILL)
        out, err = p.communicate()
        return "hang", out, err
    if p.returncode < 0:
        try:
            name = signal.Signals(-p.returncode).name
        except ValueError:
            name = str(-p.returncode)
        return "crash " + name, out, err
    return ("ok" if p.returncode == 0 else "failed"), out, err


def last_line(data):
    text = data.decode("utf-8", "replace").strip()
    return text.splitlines()[-1] if text else ""


def is_workbook_file(path):
    """Whether the file starts as a compound file or a BIFF stream (a BOF)."""
    with open(path, "rb") as f:
        head = f.read(8)
    return head == bytes.fromhex("d0cf11e0a1b11ae1") or head[:2] in (b"\x09\x00", b"\x09\x02", b"\x09\x04",
                                                                        b"\x09\x08")


class Tools:
    def __init__(self, build):
        self.xlsbench = os.path.join(build, "bin", "xlsbench")
        self.xtrahost = os.path.join(build, "bin", "xtrahost")
        self.xtras = os.path.join(build, "xtras")
        self.node_modules = os.path.join(ROOT, "tools", "npm", "node_modules")
        for p in (self.xlsbench, self.xtrahost):
            if not os.access(p, os.X_OK):
                raise SystemExit("corpus: %s is not built" % p)

    def read(self, reader, paths):
        """The reader's listing of each file (dict by path)."""
        results = {}
        if reader == "sheetjs":
            # npm xlsx reads any text as a sheet; only workbooks count here.
            results = {p: {"error": "not a workbook (neither a compound file nor BIFF)"} for p in paths
                       if not is_workbook_file(p)}
            paths = [p for p in paths if p not in results]
            if not paths:
                return results
        if reader == "xlrd":
            cmd = [sys.executable, os.path.abspath(__file__), "--read-xlrd"] + paths
        else:
            cmd = ["node", os.path.join(HERE, "sheetjs_cells.js"), self.node_modules] + paths
        status, out, err = run(cmd, READER_TIMEOUT)
        for line in out.decode("utf-8", "replace").splitlines():
            r = json.loads(line)
            if reader == "sheetjs" and "cells" in r:
                for c in r["cells"]:
                    if c[3] == "n":
                        c[4] = "%.17g" % c[4]
                    elif c[3] == "b":
                        c[4] = str(c[4])
                    else:
                        c[4] = esc(c[4])
            results[r.pop("file")] = r
        for p in paths:
            if p not in results:
                results[p] = {"error": "reader %s: %s" % (status, last_line(err))}
        return results


def lingo_string(path):
    if '"' in path or "\n" in path:
        raise ValueError(path)
    return '"%s"' % path


def puts(out):
    """The strings of the window's "put" lines, in order."""
    shown = []
    for line in out.decode("utf-8", "replace").splitlines():
        if line.startswith("-- "):
            v = line[3:]
            shown.append(v[1:-1] if len(v) >= 2 and v[0] == '"' and v[-1] == '"' else v)
    return shown


def engine_saves(tools, work, source, getters):
    """Runs qevXLS through xtrahost: one instance loads and saves (copy
    "save"), another loads, calls one formula getter per sheet and saves (copy
    "getter"; getters gives the cell of each sheet). Returns (status,
    {copy: error or ""}, paths)."""
    plain = os.path.join(work, "save.xls")
    getter = os.path.join(work, "getter.xls")
    lines = [
        'x = new(xtra "qevXLS")',
        "x.loadFromFile(%s)" % lingo_string(source),
        "put x.errorMsg()",
        "x.saveToFile(%s)" % lingo_string(plain),
        "put x.errorMsg()",
        'y = new(xtra "qevXLS")',
        "y.loadFromFile(%s)" % lingo_string(source),
        "put y.errorMsg()",
    ]
    for sheet, (col, row) in sorted(getters.items()):
        lines += ["y.setActiveSheet(%d)" % (sheet + 1), "y.GetCellDoubleFormula(%d, %d)" % (col + 1, row + 1)]
    lines += ["y.saveToFile(%s)" % lingo_string(getter), "put y.errorMsg()"]
    script = os.path.join(work, "run.lingo")
    with open(script, "w") as f:
        f.write("\n".join(lines) + "\n")
    status, out, err = run([tools.xtrahost, "--xtras", tools.xtras, script], TIMEOUT)
    msgs = puts(out) + [""] * 4
    errors = {
        "save": msgs[0] and "load: " + msgs[0] or msgs[1] and "save: " + msgs[1],
        "getter": msgs[2] and "load: " + msgs[2] or msgs[3] and "save: " + msgs[3],
    }
    if status == "failed":
        errors = {k: v or "xtrahost: " + last_line(err) for k, v in errors.items()}
    return status, errors, {"save": plain, "getter": getter}


# ---------------------------------------------------------------------------
# One file.

def check_file(tools, corpus, rel, work):
    source = os.path.join(work, "original.xls")
    os.symlink(os.path.join(corpus, rel), source)
    res = {}

    status, out, err = run([tools.xlsbench, "dump", source], TIMEOUT)
    ours, volatile = None, set()
    if status == "ok":
        res["open"] = ("ok", "")
        ours, volatile = parse_dump(out.decode("utf-8", "replace"))
    elif status == "failed":
        msg = last_line(err)
        res["open"] = ("short", "refused: " + (msg[len("xlsbench: "):] if msg.startswith("xlsbench: ") else msg))
    else:
        res["open"] = (status, "xlsbench dump: " + status)

    copies, save_errors = {}, {}
    if ours is not None:
        # The getter asks for a formula cell of each sheet with cells (its
        # first one; the first cell of a sheet without formulas).
        getters = {}
        for (s, r, c), (kind, _) in sorted(ours.items()):
            if kind == "f" and getters.get(s, (None, False))[1] is False:
                getters[s] = ((c, r), True)
            getters.setdefault(s, ((c, r), False))
        status, save_errors, copies = engine_saves(tools, work, source, {s: at for s, (at, _) in getters.items()})
        if status not in ("ok", "failed"):
            for k in ("save", "getter"):
                res[k] = (status, "xtrahost: " + status)

    # The oracle: xlrd, else npm xlsx; the copies are read by the same one.
    reader, theirs, refusals = None, None, []
    for name in ("xlrd", "sheetjs"):
        paths = [source] + [p for k, p in sorted(copies.items()) if not save_errors.get(k) and os.path.exists(p)]
        got = tools.read(name, paths)
        if "error" in got[source]:
            refusals.append("%s: %s" % ("xlrd" if name == "xlrd" else "npm xlsx", got[source]["error"]))
            continue
        reader, theirs = name, got
        break
    label = {"xlrd": "xlrd", "sheetjs": "npm xlsx"}.get(reader)
    if reader is None and res["open"][0] == "short" and clear_refusal(res["open"][1]):
        # Nobody opens it and the engine says why: a finding to report, not
        # a shortfall of the engine.
        res["open"] = ("refused", res["open"][1])
        res["oracle"] = ("refused", "no reader: " + "; ".join(refusals))
    elif reader is None:
        res["oracle"] = ("short", "no reader: " + "; ".join(refusals))
    else:
        res["oracle"] = ("ok", label)
        original = listing(theirs[source])
        if ours is not None:
            n, first = differences(ours, original, "the engine", label)
            res["cells"] = ("ok", "") if n == 0 else ("short", "%d cells differ from %s: %s" % (n, label, "; ".join(first)))
        for k in ("save", "getter"):
            if k in res:
                continue
            if ours is None:
                continue
            if save_errors.get(k):
                res[k] = ("short", save_errors[k])
                continue
            got = theirs.get(copies[k])
            if got is None or "error" in got:
                res[k] = ("short", "%s cannot read the copy: %s" % (label, got["error"] if got else "no copy"))
                continue
            copy = listing(got)
            if k == "save" and got["sheets"] != theirs[source]["sheets"]:
                res[k] = ("short", "sheets differ: original %s, copy %s" % (theirs[source]["sheets"], got["sheets"]))
                continue
            if k == "save":
                n, first = differences(copy, original, "the copy", "the original")
            else:
                n, first = losses(original, copy, volatile)
            res[k] = ("ok", "") if n == 0 else ("short", "%d cells: %s" % (n, "; ".join(first)))
    # The cells of volatile formulas by the reader's sheet names, for LibreOffice.
    volatile_by_name = {}
    names = theirs[source].get("sheets", []) if theirs else []
    for s, r, c in volatile:
        volatile_by_name.setdefault(names[s] if s < len(names) else "", set()).add((r, c))
    lo_copy = copies.get("save") if ours is not None and not save_errors.get("save") else None
    return {"file": rel, "results": res, "lo_copy": lo_copy if lo_copy and os.path.exists(lo_copy) else None,
            "reader": label, "volatile": volatile_by_name}


# ---------------------------------------------------------------------------
# LibreOffice: CSV of every sheet of each original and its copy, a batch of
# files to one soffice run. LibreOffice calculates volatile formulas when it
# opens a file: of a workbook with such formulas the original is converted
# once more after its copy, and what differs between the two conversions of
# the original is left out.

def csv_sheets(out_dir, stem):
    """{sheet name: rows of fields} of the files soffice wrote for stem, line
    ends and trailing empty fields and rows left out."""
    sheets = {}
    prefix = stem + "-"
    for name in os.listdir(out_dir):
        if name.startswith(prefix) and name.endswith(".csv"):
            with open(os.path.join(out_dir, name), encoding="utf-8", errors="replace", newline="") as f:
                rows = [row for row in csv.reader(f)]
            for row in rows:
                while row and row[-1] == "":
                    row.pop()
            while rows and not rows[-1]:
                rows.pop()
            sheets[name[len(prefix):-4]] = rows
    return sheets


def field(rows, r, c):
    return rows[r][c] if r < len(rows) and c < len(rows[r]) else ""


def masked(rows, mask):
    return [[None if (r, c) in mask else v for c, v in enumerate(row)] for r, row in enumerate(rows)]


def lo_verdict(a, b, again, volatile):
    """Compares the original's sheets a with the copy's b; again, when
    given, is a second conversion of the original; volatile gives the cells
    of volatile formulas by sheet name."""
    if not a:
        return ("n/a", "LibreOffice does not open the original")
    if set(a) != set(b):
        return ("short", "sheets differ: original %s, copy %s" % (sorted(a), sorted(b)))
    for name in sorted(a):
        ra, rb = a[name], b[name]
        if again is not None:
            rc = again.get(name, [])
            mask = {(r, c) for r in range(max(len(ra), len(rc))) for c in range(max(
                len(ra[r]) if r < len(ra) else 0, len(rc[r]) if r < len(rc) else 0)) if field(ra, r, c) != field(rc, r, c)}
            mask |= volatile.get(name, set())
            ra, rb = masked(ra, mask), masked(rb, mask)
        for r in range(max(len(ra), len(rb))):
            for c in range(max(len(ra[r]) if r < len(ra) else 0, len(rb[r]) if r < len(rb) else 0)):
                va, vb = field(ra, r, c), field(rb, r, c)
                if va is None or vb is None or va == vb:
                    continue
                return ("short", "sheet %r %s: original %r, copy %r" % (
                    name, a1(r, c), va[:40], vb[:40]))
    return ("ok", "")


def lo_compare(items, work, jobs, progress):
    """items: [(rel, original, copy, volatile cells by sheet name)]; returns
    {rel: (status, detail)}."""
    results = {}
    if not items:
        return results
    if not shutil.which("soffice"):
        return {item[0]: ("skip", "no soffice") for item in items}
    size = max(4, (len(items) + jobs - 1) // jobs)
    batches = [items[i:i + size] for i in range(0, len(items), size)]
    done = [0]
    lock = threading.Lock()

    def one(n, batch):
        base = os.path.join(work, "lo%d" % n)
        inputs = os.path.join(base, "in")
        os.makedirs(inputs)
        files = []
        for i, (rel, orig, copy, volatile) in enumerate(batch):
            for tag, path in (("o", orig), ("c", copy)) + ((("p", orig),) if volatile else ()):
                link = os.path.join(inputs, "f%d%s.xls" % (i, tag))
                os.symlink(os.path.realpath(path), link)
                files.append(link)
        # A second run when soffice fails: its start-up is what fails now and then.
        for attempt in range(2):
            out_dir = os.path.join(base, "out%d" % attempt)
            os.makedirs(out_dir)
            status, _, _ = run(["soffice", "-env:UserInstallation=file://" + os.path.join(base, "profile%d" % attempt),
                                "--headless", "--norestore", "--nologo", "--convert-to", LO_CSV, "--outdir", out_dir]
                               + files, LO_TIMEOUT)
            if status == "ok" and not os.listdir(out_dir):
                status = "wrote nothing"
            if status == "ok":
                break
        got = {}
        for i, (rel, _, _, volatile) in enumerate(batch):
            if status != "ok":
                got[rel] = ("short", "soffice %s twice" % status)
            else:
                got[rel] = lo_verdict(csv_sheets(out_dir, "f%do" % i), csv_sheets(out_dir, "f%dc" % i),
                                      csv_sheets(out_dir, "f%dp" % i) if volatile else None, volatile)
        with lock:
            results.update(got)
            done[0] += len(batch)
            progress("LibreOffice %d/%d files" % (done[0], len(items)))

    with concurrent.futures.ThreadPoolExecutor(len(batches)) as pool:
        for f in [pool.submit(one, n, b) for n, b in enumerate(batches)]:
            f.result()
    return results


# ---------------------------------------------------------------------------
# The list of known shortfalls: "FILE CHECK REASON" per line, FILE relative
# to the corpus folder. Lines starting with "#" are comments; those right
# before an entry stay with it when the list is rewritten.

HEADER = """# What the corpus check (tools/corpus/corpus.py: make corpus) knows to fall short, one line
# per file and check: FILE CHECK REASON, FILE relative to the corpus folder. The checks: open,
# oracle (no reader judges the file), cells, save, getter, lo. make corpus-update rewrites the
# list from a run; comment lines right before an entry stay with it.
"""


def read_known(path):
    known, notes, pending = {}, {}, []
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            for line in f:
                line = line.rstrip("\n")
                if line.startswith("#") or not line.strip():
                    pending = pending + [line] if line.strip() else []
                    continue
                parts = line.split(None, 2)
                key = (parts[0], parts[1] if len(parts) > 1 else "")
                known[key] = parts[2] if len(parts) > 2 else ""
                notes[key] = pending
                pending = []
    header = HEADER.splitlines()
    for key in notes:  # the header is no note of the first entry
        if notes[key][:len(header)] == header:
            notes[key] = notes[key][len(header):]
    return known, notes


def write_known(path, entries, notes):
    with open(path, "w", encoding="utf-8") as f:
        f.write(HEADER)
        for key in sorted(entries, key=lambda k: (k[0], CHECKS.index(k[1]))):
            for note in notes.get(key, []):
                f.write(note + "\n")
            f.write("%s %s %s\n" % (key[0], key[1], short(entries[key], 200)))


def short(text, n=110):
    return text if len(text) <= n else text[:n - 3] + "..."


def clear_refusal(detail):
    """Whether the engine's refusal says what is wrong: its own message, not
    an internal one or none."""
    text = refusal(detail[len("refused: "):] if detail.startswith("refused: ") else detail).strip()
    return bool(text) and not text.startswith("[int]") and detail.startswith("refused: ")


def refusal(detail):
    """A refusal without the record number and offset, for the table."""
    return re.sub(r"Error on reading record # \d+, [0-9A-F]{4} Offs: [0-9A-F]{8} ?", "", detail)


# ---------------------------------------------------------------------------

def main():
    ap = argparse.ArgumentParser(description="The corpus check.")
    ap.add_argument("corpus", nargs="?", default=os.path.join(ROOT, "..", "shared", "corpus"))
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--jobs", type=int, default=os.cpu_count() or 4)
    ap.add_argument("--known", default=None,
                    help="the list of known shortfalls (default: known-shortfalls.txt, for the default corpus only)")
    ap.add_argument("--update", action="store_true", help="rewrite the list of known shortfalls from this run")
    ap.add_argument("--without-libreoffice", action="store_true", help="leave the LibreOffice check out")
    ap.add_argument("--read-xlrd", action="store_true", help=argparse.SUPPRESS)
    args, rest = ap.parse_known_args()
    if args.read_xlrd:
        for p in [args.corpus] + rest:
            r = read_xlrd(p)
            r["file"] = p
            print(json.dumps(r))
        return 0

    started = time.monotonic()
    tools = Tools(os.path.abspath(args.build))
    corpus = os.path.abspath(args.corpus)
    # The list of known shortfalls belongs to the default corpus: another
    # folder is judged alone, unless a list is named for it.
    default_corpus = os.path.realpath(os.path.join(ROOT, "..", "shared", "corpus"))
    alone = args.known is None and os.path.realpath(corpus) != default_corpus
    if args.known is None:
        args.known = os.path.join(HERE, "known-shortfalls.txt")
    if alone and args.update:
        raise SystemExit("corpus: --update rewrites the list of the default corpus; name a list for %s with --known"
                         % corpus)
    files = sorted(os.path.relpath(os.path.join(d, n), corpus)
                   for d, _, names in os.walk(corpus) for n in names if n.lower().endswith(".xls"))
    if not files:
        raise SystemExit("corpus: no .xls files in %s" % corpus)
    tty = sys.stdout.isatty()

    def progress(text):
        if tty:
            sys.stdout.write("\r\033[K" + text)
            sys.stdout.flush()

    work = tempfile.mkdtemp(prefix="corpus-")
    try:
        results = {}
        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            futures = []
            for i, rel in enumerate(files):
                d = os.path.join(work, "f%d" % i)
                os.makedirs(d)
                futures.append(pool.submit(check_file, tools, corpus, rel, d))
            for n, f in enumerate(concurrent.futures.as_completed(futures)):
                r = f.result()
                results[r["file"]] = r
                progress("files %d/%d %s" % (n + 1, len(files), r["file"]))
        files_done = time.monotonic()
        lo_items = [(rel, os.path.join(corpus, rel), results[rel]["lo_copy"], results[rel]["volatile"])
                    for rel in files if results[rel]["lo_copy"] and not args.without_libreoffice]
        for rel, r in lo_compare(lo_items, work, max(1, args.jobs // 2), progress).items():
            results[rel]["results"]["lo"] = r
        progress("")
        lo_done = time.monotonic()
    finally:
        shutil.rmtree(work, ignore_errors=True)

    known, notes = ({}, {}) if alone else read_known(args.known)
    found = {}
    refused_files = []
    counts = {c: {"ok": 0, "short": 0, "listed": 0, "new": 0, "gone": 0, "n/a": 0} for c in CHECKS}
    regressions = fatal = 0
    for rel in files:
        parts = []
        for check in CHECKS:
            status, detail = results[rel]["results"].get(check, ("n/a", "not run"))
            if check == "lo" and args.without_libreoffice:
                status = "skip"
            listed = (rel, check) in known
            n = counts[check]
            if status == "skip":  # not run: what the list says of it stands
                n["n/a"] += 1
                if listed:
                    found[(rel, check)] = known[(rel, check)]
                continue
            if status == "refused":  # no reader opens it and the engine says why
                n["n/a"] += 1
                if check == "open":
                    refused_files.append(rel)
                    parts.append("refused (no reader opens it either): %s" % short(detail[len("refused: "):]))
                if listed:
                    n["gone"] += 1
                    regressions += 1
                    parts.append("%s NO LONGER FALLS SHORT (take it off the list)" % check)
                continue
            if status in ("ok", "n/a"):
                n[status] += 1
                if listed:
                    n["gone"] += 1
                    regressions += 1
                    parts.append("%s NO LONGER FALLS SHORT (take it off the list)" % check)
                continue
            n["short"] += 1
            if status != "short":  # a crash or a hang: never a known shortfall
                fatal += 1
                parts.append("%s %s" % (check, detail.upper()))
                continue
            found[(rel, check)] = detail
            if listed:
                n["listed"] += 1
                parts.append("%s: %s" % (check, short(detail)))
            elif alone:
                n["new"] += 1
                parts.append("%s: %s" % (check, detail))
            else:
                n["new"] += 1
                regressions += 1
                parts.append("%s NEW: %s" % (check, detail))
        if parts:
            print("%s  %s" % (rel, " | ".join(parts)))
    elsewhere = 0
    for (rel, check) in sorted(known):
        if check not in CHECKS:
            print("%s %s: the list names no such check" % (rel, check))
            regressions += 1
        elif rel not in results:
            elsewhere += 1

    # The summary table.
    print()
    print("%-32s %5s %6s %7s %5s %5s %10s" % ("%d files" % len(files), "ok", "short", "listed", "new", "gone",
                                              "not judged"))
    for check in CHECKS:
        n = counts[check]
        print("%-32s %5d %6d %7d %5d %5d %10d" % (TITLES[check], n["ok"], n["short"], n["listed"], n["new"],
                                                  n["gone"], n["n/a"]))
    readable = [rel for rel in files if results[rel]["reader"]]
    print("%-32s %d of %d" % ("read by xlrd or npm xlsx, opened", sum(
        results[rel]["results"]["open"][0] == "ok" for rel in readable), len(readable)))
    refused = {}
    for rel in files:
        status, detail = results[rel]["results"]["open"]
        if status != "ok":
            refused[refusal(detail)] = refused.get(refusal(detail), 0) + 1
    if refused:
        print("\nrefused:")
        for detail, n in sorted(refused.items(), key=lambda kv: (-kv[1], kv[0])):
            print("  %3d  %s" % (n, detail))
    readers = {}
    for rel in files:
        name = results[rel]["reader"] or "none"
        readers[name] = readers.get(name, 0) + 1
    print("\noriginals read by: " + ", ".join("%s %d" % kv for kv in sorted(readers.items())))
    print("%d shortfalls in %d files; %.0f s (engine and readers %.0f s, LibreOffice %.0f s)" % (
        len(found), len({rel for rel, _ in found}), lo_done - started, files_done - started, lo_done - files_done))

    if refused_files:
        print("%d files no reader opens, refused by the engine with its message (not counted as shortfalls)"
              % len(refused_files))
    if elsewhere and not alone:
        print("(%d entries of the list name files this folder does not hold)" % elsewhere)
    if fatal:
        print("corpus: %d crashes or hangs" % fatal)
    if args.update:
        write_known(args.known, found, notes)
        print("corpus: %s rewritten: %d entries" % (os.path.relpath(args.known), len(found)))
        return 1 if fatal else 0
    if alone:
        # Judged alone: every shortfall counts, and the list is not asked.
        if found:
            print("corpus: %d shortfalls in %d files of %s (judged alone: the list of known shortfalls is the "
                  "default corpus's)" % (len(found), len({rel for rel, _ in found}), corpus))
        return 1 if fatal or found else 0
    if regressions:
        print("corpus: %d differences from the list of known shortfalls (%s): fix them, or run make corpus-update"
              % (regressions, os.path.relpath(args.known)))
    return 1 if fatal or regressions else 0


if __name__ == "__main__":
    sys.exit(main())
