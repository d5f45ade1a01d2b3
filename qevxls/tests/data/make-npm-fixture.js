// Makes book-npm.xls: a small BIFF8 workbook written by the npm xlsx package,
// whose default cell format (XF 15) carries the style bit.
// Run: node make-npm-fixture.js  (needs tools/npm installed)
const path = require("path");
const XLSX = require(path.join(__dirname, "../../../tools/npm/node_modules/xlsx"));
const ws = XLSX.utils.aoa_to_sheet([["Name", "Qty"], ["apple", 3], ["pear", 5]]);
const wb = XLSX.utils.book_new();
XLSX.utils.book_append_sheet(wb, ws, "Fruit");
XLSX.writeFile(wb, path.join(__dirname, "book-npm.xls"), {bookType: "biff8"});
