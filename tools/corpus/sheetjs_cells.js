// The cell values npm xlsx reads from workbooks, for the corpus check: one
// JSON line per file given, {"file", "error"} or {"file", "sheets", "cells"},
// each cell [sheet, row, column, kind, value] with kind n, s, b or e as in
// the engine's dump (blank cells left out).
//   node sheetjs_cells.js NODE_MODULES FILE...
const path = require('path');
const XLSX = require(path.resolve(process.argv[2], 'xlsx'));

const errors = {0x00: '#NULL!', 0x07: '#DIV/0!', 0x0F: '#VALUE!', 0x17: '#REF!', 0x1D: '#NAME?', 0x24: '#NUM!',
                0x2A: '#N/A'};

for (const file of process.argv.slice(3)) {
  let out;
  try {
    const wb = XLSX.readFile(file, {cellFormula: false, cellHTML: false, cellText: false, cellDates: false});
    const cells = [];
    wb.SheetNames.forEach((name, s) => {
      const ws = wb.Sheets[name];
      for (const key of Object.keys(ws)) {
        if (key[0] === '!') continue;
        const c = ws[key];
        const at = XLSX.utils.decode_cell(key);
        switch (c.t) {
          case 'n': cells.push([s, at.r, at.c, 'n', c.v]); break;
          case 's': cells.push([s, at.r, at.c, 's', String(c.v)]); break;
          case 'b': cells.push([s, at.r, at.c, 'b', c.v ? 1 : 0]); break;
          case 'e': cells.push([s, at.r, at.c, 'e', errors[c.v] || '?']); break;
          case 'd': cells.push([s, at.r, at.c, 's', String(c.v)]); break;
          default: break;  // 'z': a blank
        }
      }
    });
    out = {file, sheets: wb.SheetNames, cells};
  } catch (e) {
    out = {file, error: String(e && e.message || e).split('\n')[0]};
  }
  process.stdout.write(JSON.stringify(out) + '\n');
}
