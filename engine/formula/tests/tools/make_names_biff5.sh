#!/bin/sh
# Makes "names-biff5.xls": the LibreOffice names fixture saved by Gnumeric as an
# Excel 5.0 workbook (its NAME records in that layout). Usage: make_names_biff5.sh DATADIR
ssconvert -T Gnumeric_Excel:excel_biff7 "$1/names.xls" "$1/names-biff5.xls"
