#!/usr/bin/python3
# Reads a workbook with xlrd and compares it with the engine's listing on
# standard input: "sheet" lines (index, name, visibility) and one line per
# cell value (sheet, row, column, kind, value, and with --xf the XF index);
# --no-names skips the names;
# prints "OK <cells>" or the
# first differences.
import sys
import os
import xlrd

def esc(s):
    return s.replace('\\', '\\\\').replace('\t', '\\t').replace('\n', '\\n').replace('\r', '\\r')

def value_lines(path, xf):
    log = open(os.devnull, 'w')
    try:
        book = xlrd.open_workbook(path, logfile=log, formatting_info=xf)
    except UnicodeDecodeError:
        # Gnumeric marks BIFF5 files as UTF-16 (code page 1200) but writes
        # 8-bit text; xlrd reads them only with the code page given.
        book = xlrd.open_workbook(path, logfile=log, formatting_info=xf, encoding_override='cp1252')
    out = []
    for si in range(book.nsheets):
        sh = book.sheet_by_index(si)
        out.append(('sheet', str(si), esc(sh.name), str(sh.visibility)))
        for r in range(sh.nrows):
            for c in range(sh.ncols):
                t = sh.cell_type(r, c)
                v = sh.cell_value(r, c)
                if t in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK):
                    continue
                tail = (str(sh.cell_xf_index(r, c)),) if xf else ()
                if t in (xlrd.XL_CELL_NUMBER, xlrd.XL_CELL_DATE):
                    out.append((str(si), str(r), str(c), 'n', '%.17g' % v) + tail)
                elif t == xlrd.XL_CELL_TEXT:
                    out.append((str(si), str(r), str(c), 's', esc(v)) + tail)
                elif t == xlrd.XL_CELL_BOOLEAN:
                    out.append((str(si), str(r), str(c), 'b', str(int(v))) + tail)
                elif t == xlrd.XL_CELL_ERROR:
                    out.append((str(si), str(r), str(c), 'e', xlrd.error_text_from_code.get(v, '?')) + tail)
    return out

def main():
    args = [a for a in sys.argv[1:] if not a.startswith('--')]
    ours = [tuple(l.rstrip('\n').split('\t')) for l in sys.stdin if l.strip()]
    theirs = value_lines(args[0], '--xf' in sys.argv)
    if '--no-names' in sys.argv:
        # Files before BIFF5 store no sheet names; each reader makes its own.
        theirs = [t[:2] + ('-',) + t[3:] if t[0] == 'sheet' else t for t in theirs]
    bad = []
    if len(ours) != len(theirs):
        bad.append('count: engine %d, xlrd %d' % (len(ours), len(theirs)))
    for a, b in zip(ours, theirs):
        same = a == b
        # Formula cells are compared by their cached value; xlrd gives its kind.
        if not same and len(a) == len(b) and len(a) >= 5 and a[3] == 'f':
            same = a[:3] == b[:3] and a[4:] == b[4:]
        if not same:
            bad.append('engine %r xlrd %r' % (a, b))
        if len(bad) > 10:
            break
    if bad:
        print('\n'.join(bad))
    else:
        print('OK %d' % len(ours))

if __name__ == "__main__":
    main()
