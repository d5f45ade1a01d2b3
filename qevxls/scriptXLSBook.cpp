// The workbook methods of Txls: loading and saving, the used range, typed
// cell reads and writes with their text and number conversions, date-time,
// formulas, rich text, row and column changes and the text search.
#include "qevxls/scriptXLS.h"

#include "qevxls/AnsiText.h"
#include "qevxls/DateTimeText.h"
#include "qevxls/ErrorLog.h"
#include "qevxls/dataXLS.h"

#include "engine/cells/FormatSettings.h"
#include "engine/formula/FormulaSettings.h"
#include "platform/win/CodePage.h"
#include "platform/win/Unicode.h"

#include <climits>
#include <cmath>
#include <exception>

namespace qev {

// Carries out the workbook calls of a Txls instance. Most methods hand a lambda to Guarded, which
// turns 1-based arguments into engine indices, works on the sheet that FActiveSheet selects and
// stores the answer in result; a failure ends up in FLastError instead. search keeps a catch of
// its own, and the HTTP and zip loaders only pass a flag to LoadFromSibling. The calls share the
// workbook in FDataModule and the sheet number, which a successful loadFromFile sets to 1. The
// settings made when a data module is created are not kept per instance, so they reach the other
// instances too.
TDataModule1* NewDataModule() {
  // Formula text of every instance separates arguments with a comma.
  xls::ListSeparator() = u',';
  // The engine gives new date cells their format from the same short date
  // format that a logged error changes.
  OnDateTimeFormatsChanged = [] { xls::FormatSettings().ShortDateFormat = DateTimeSettings().ShortDateFormat; };
  // The caller owns the new module and hands it back through FreeDataModule, which deletes it.
  return new TDataModule1();
}

// A null module is allowed, since deleting a null pointer does nothing.
void FreeDataModule(TDataModule1* module) { delete module; }

namespace {

// Text bound for Lingo leaves through ToAnsi, and paths and cell strings come in through FromAnsi.
// The UTF methods bypass both, so they are not limited to the ANSI page.
std::string ToAnsi(const std::u16string& text) { return win::WideToMultiByte(text); }
std::u16string FromAnsi(const std::string& text) { return win::MultiByteToWide(text); }

// A workbook in the 1904 date system counts its days from 1 January 1904;
// Lingo's date-time serials count from 30 December 1899. A bare time (no whole
// days) is the same in both.
constexpr double kDays1904 = 1462;

// Shifts a stored serial onto Lingo's count when the workbook uses 1904 dates: 43889.5 becomes
// 45351.5, noon on 29 February 2024. A time such as 0.5 truncates to zero whole days and comes
// back unchanged, as does any serial of a workbook that is not in the 1904 system.
double FileSerialToLingo(const xls::TSheet& sheet, double serial) {
  return sheet.Workbook()->Workbook.Date1904() && std::trunc(serial) != 0 ? serial + kDays1904 : serial;
}

// Applies the opposite shift before a cell is written: 45351.25 is stored as 43889.25 in a 1904
// workbook, while a bare 0.25 stays 0.25.
double LingoSerialToFile(const xls::TSheet& sheet, double serial) {
  return sheet.Workbook()->Workbook.Date1904() && std::trunc(serial) != 0 ? serial - kDays1904 : serial;
}

// Keeps the build switch in one place. Without QEV_WITH_WRITER it throws, and the Guarded call in
// saveToFile turns that into the last error.
void WriteBook(xls::TXLSWorkbook& wb) {
#ifdef QEV_WITH_WRITER
  wb.Write();
#else
  (void)wb;
  throw vcl::Exception("Can not write files: the workbook writer is not built in");
#endif
}

}  // namespace

// The body runs before Guarded returns, so lambdas may capture args and result by reference. The
// getters set result as their last step; one that throws earlier leaves result as it was.
template <class F>
void Txls::Guarded(F&& body) {
  // Cleared before the body runs, so that after a call the last error speaks of that call alone
  // and is empty on success.
  FLastError.clear();
  try {
    body();
  } catch (const std::exception& e) {
    // Engine, conversion and system errors alike become the last error.
    Fail(e);
  }
}

// Lingo numbers count from 1, the engine from 0; the smallest integer stays
// as it is rather than wrapping round to the largest.
static int Minus1(int32_t v) { return v == INT32_MIN ? v : v - 1; }

// Sheet number 1 asks for item 0. A new instance holds 0 until a load or setActiveSheet changes
// it, and that asks for item -1.
xls::TSheet* Txls::ActiveSheet() { return FDataModule->xls.Sheets.GetItem(Minus1(FActiveSheet)); }

// Column 3 becomes 2. There is no range check here: 0 becomes -1 and goes on to the caller, which
// is why the delete methods clamp what they get.
int Txls::EngineIndex(dx::IDXArgList& args, int32_t item) { return Minus1(args.Item(item)->AsInteger()); }

void Txls::loadFromFile(dx::IDXArgList& args, dx::IDXValue&, bool&) {
  Guarded([&] {
    FDataModule->xls.Filename = FromAnsi(args.Item(1)->AsString());
    // Read takes no path, so Filename has to be set first. If it throws, the line that selects
    // sheet 1 is skipped and FActiveSheet keeps its earlier number.
    FDataModule->xls.Read();
    FActiveSheet = 1;
    // The workbook is loaded; what it could not keep of the file is the last error.
    std::string lost;
    // Joins the losses with a separator between them only: two losses "a" and "b" give "a; b".
    for (const std::string& loss : FDataModule->xls.LoadLosses()) lost += (lost.empty() ? "" : "; ") + loss;
    // Throwing is just the way to reach Fail. The workbook and the sheet selection stay in place,
    // so a last error after loadFromFile does not by itself mean that nothing was loaded.
    if (!lost.empty()) throw vcl::Exception(lost);
  });
}

void Txls::saveToFile(dx::IDXArgList& args, dx::IDXValue&, bool&) {
  Guarded([&] {
    // The new name stays on the workbook even when the write below fails.
    FDataModule->xls.Filename = FromAnsi(args.Item(1)->AsString());
    WriteBook(FDataModule->xls);
  });
}

void Txls::setActiveSheet(dx::IDXArgList& args, dx::IDXValue&, bool&) {
  // The number is stored without a check, so a wrong one comes to light only when a later method
  // looks the sheet up.
  Guarded([&] { FActiveSheet = args.Item(1)->AsInteger(); });
}

void Txls::firstCol(dx::IDXArgList&, dx::IDXValue& result, bool&) {
  // The engine's edge goes up by one, undoing what EngineIndex takes off: engine column 0 is
  // reported as 1. The three methods below do the same for their edges.
  Guarded([&] { result.SetInteger(ActiveSheet()->GetFirstCol() + 1); });
}
void Txls::lastCol(dx::IDXArgList&, dx::IDXValue& result, bool&) {
  Guarded([&] { result.SetInteger(ActiveSheet()->GetLastCol() + 1); });
}
void Txls::firstRow(dx::IDXArgList&, dx::IDXValue& result, bool&) {
  Guarded([&] { result.SetInteger(ActiveSheet()->GetFirstRow() + 1); });
}
void Txls::lastRow(dx::IDXArgList&, dx::IDXValue& result, bool&) {
  Guarded([&] { result.SetInteger(ActiveSheet()->GetLastRow() + 1); });
}

void Txls::getCellString(dx::IDXArgList& args, dx::IDXValue& result, bool&) {
  Guarded([&] {
    const int col = EngineIndex(args, 1), row = EngineIndex(args, 2);
    // Reads GetCellText, the same call that search compares against, whereas the UTF-8 and
    // code-page getters read GetCellString.
    result.SetString(ToAnsi(ActiveSheet()->GetCellText(col, row)));
  });
}

void Txls::setCellString(dx::IDXArgList& args, dx::IDXValue&, bool&) {
  Guarded([&] {
    const int col = EngineIndex(args, 1), row = EngineIndex(args, 2);
    ActiveSheet()->SetCellString(col, row, FromAnsi(args.Item(3)->AsString()));
  });
}

void Txls::getCellUTFString(dx::IDXArgList& args, dx::IDXValue& result, bool&) {
  Guarded([&] {
    const int col = EngineIndex(args, 1), row = EngineIndex(args, 2);
    result.SetString(win::ToUtf8(ActiveSheet()->GetCellString(col, row)));
  });
}

void Txls::setCellUTFString(dx::IDXArgList& args, dx::IDXValue&, bool&) {
  Guarded([&] {
    const int col = EngineIndex(args, 1), row = EngineIndex(args, 2);
    // Decodes UTF-8 straight to wide text, so characters outside the ANSI page are not lost on the
    // way in.
    ActiveSheet()->SetCellWideString(col, row, win::FromUtf8(args.Item(3)->AsString()));
  });
}

void Txls::getCellAnsiString(dx::IDXArgList& args, dx::IDXValue& result, bool&) {
  Guarded([&] {
    const int col = EngineIndex(args, 1), row = EngineIndex(args, 2);
    // Only the low 16 bits name the code page: 66788, which is 65536 + 1252, selects 1252. Going
    // through unsigned keeps the mask well defined for negative arguments.
    const unsigned codePage = unsigned(args.Item(3)->AsInteger()) & 0xFFFF;
    // A code page that the conversion refuses, such as 65001, yields an empty string and no error.
    result.SetString(WideToCodePage(ActiveSheet()->GetCellString(col, row), codePage));
  });
}

void Txls::GetCellDouble(dx::IDXArgList& args, dx::IDXValue& result, bool&) {
  Guarded([&] {
    const int col = EngineIndex(args, 1), row = EngineIndex(args, 2);
    result.SetFloat(ActiveSheet()->GetCellFloat(col, row));
  });
}

void Txls::SetCellDouble(dx::IDXArgList& args, dx::IDXValue&, bool&) {
  Guarded([&] {
    const int col = EngineIndex(args, 1), row = EngineIndex(args, 2);
    ActiveSheet()->SetCellFloat(col, row, args.Item(3)->AsFloat());
  });
}

void Txls::GetCellInteger(dx::IDXArgList& args, dx::IDXValue& result, bool&) {
  Guarded([&] {
    const int col = EngineIndex(args, 1), row = EngineIndex(args, 2);
    result.SetInteger(ActiveSheet()->GetCellInteger(col, row));
  });
}

void Txls::SetCellInteger(dx::IDXArgList& args, dx::IDXValue&, bool&) {
  Guarded([&] {
    const int col = EngineIndex(args, 1), row = EngineIndex(args, 2);
    ActiveSheet()->SetCellInteger(col, row, args.Item(3)->AsInteger());
  });
}

void Txls::GetCellBoolean(dx::IDXArgList& args, dx::IDXValue& result, bool&) {
  Guarded([&] {
    const int col = EngineIndex(args, 1), row = EngineIndex(args, 2);
    result.SetBoolean(ActiveSheet()->GetCellBoolean(col, row));
  });
}

void Txls::SetCellBoolean(dx::IDXArgList& args, dx::IDXValue&, bool&) {
  Guarded([&] {
    const int col = EngineIndex(args, 1), row = EngineIndex(args, 2);
    ActiveSheet()->SetCellBoolean(col, row, args.Item(3)->AsBoolean());
  });
}

void Txls::SetFormatDateTime(dx::IDXArgList& args, dx::IDXValue&, bool&) {
  // Only stores the format; GetCellDateTimeStr applies it later. An empty format selects the
  // default date and time text.
  Guarded([&] { FDateTimeFormat = args.Item(1)->AsString(); });
}

void Txls::GetCellDateTimeStr(dx::IDXArgList& args, dx::IDXValue& result, bool&) {
  Guarded([&] {
    const int col = EngineIndex(args, 1), row = EngineIndex(args, 2);
    xls::TSheet* sheet = ActiveSheet();
    // The same sheet supplies both the serial and the date system, so the shift matches the
    // workbook the cell belongs to.
    result.SetString(FormatDateTime(FDateTimeFormat, FileSerialToLingo(*sheet, sheet->GetCellDateTime(col, row))));
  });
}

void Txls::SetCellDateTimeStr(dx::IDXArgList& args, dx::IDXValue&, bool&) {
  Guarded([&] {
    const int col = EngineIndex(args, 1), row = EngineIndex(args, 2);
    // Parsed before the sheet is touched, so text that is no date raises an error and leaves the
    // cell alone. The order of day, month and year follows the current short date format, which a
    // logged error changes.
    const double serial = StrToDateTime(args.Item(3)->AsString());
    xls::TSheet* sheet = ActiveSheet();
    sheet->SetCellDateTime(col, row, LingoSerialToFile(*sheet, serial));
  });
}

void Txls::GetCellDateTime(dx::IDXArgList& args, dx::IDXValue& result, bool&) {
  Guarded([&] {
    const int col = EngineIndex(args, 1), row = EngineIndex(args, 2);
    xls::TSheet* sheet = ActiveSheet();
    const TDateTimeParts p = DecodeDateTime(FileSerialToLingo(*sheet, sheet->GetCellDateTime(col, row)));
    auto list = NewPropertyList();
    const std::pair<const char*, int> parts[] = {{"year", p.Year},     {"month", p.Month},   {"day", p.Day},
                                                 {"hour", p.Hour},     {"minute", p.Minute}, {"second", p.Second}};
    // These names are the ones SetCellDateTime looks up, so a list read here can be passed back to
    // it. Anything finer than a second is not included.
    for (const auto& [name, v] : parts) list->SetByName(name, NewIntegerValue(v));
    result.SetPropertyList(list);
  });
}

void Txls::SetCellDateTime(dx::IDXArgList& args, dx::IDXValue&, bool&) {
  Guarded([&] {
    const int col = EngineIndex(args, 1), row = EngineIndex(args, 2);
    auto list = args.Item(3)->AsPropertyList();
    // A property that is absent, or a null list, counts as 0. A list holding only hour 13 and
    // minute 5 therefore means 13:05:00.
    auto part = [&](const char* name) {
      auto v = list ? list->GetByName(name) : nullptr;
      return v ? v->AsInteger() : 0;
    };
    const int year = part("year"), month = part("month"), day = part("day");
    // Without year, month and day the list is a time of day alone.
    const double date = year == 0 && month == 0 && day == 0 ? 0 : EncodeDate(year, month, day);
    // Whole days and the day fraction simply add up: 45351 for 29 February 2024 plus 0.5 for hour
    // 12 gives 45351.5. Hour 24 or minute 60 raises an error here, before the cell is written.
    const double serial = date + EncodeTime(part("hour"), part("minute"), part("second"), 0);
    xls::TSheet* sheet = ActiveSheet();
    sheet->SetCellDateTime(col, row, LingoSerialToFile(*sheet, serial));
  });
}

void Txls::SetCellFormula(dx::IDXArgList& args, dx::IDXValue&, bool&) {
  Guarded([&] {
    const int col = EngineIndex(args, 1), row = EngineIndex(args, 2);
    // The formula text is passed on as received, without FromAnsi. Its arguments are separated by
    // commas because NewDataModule set the list separator so.
    ActiveSheet()->SetCellFormula(col, row, args.Item(3)->AsString());
  });
}

xls::TSheet* Txls::CalculatedSheet(int col, int row) {
  xls::TSheet* sheet = ActiveSheet();
  // Runs on every formula read, so the value reflects edits made since the last one, at the cost
  // of a calculation per call.
  sheet->Calculate();
  // Has to follow Calculate, which determines whether this cell fails, and precede the caller's
  // read, so that a failed cell gives an error rather than a value.
  sheet->RaiseCalculateFailure(col, row);
  return sheet;
}

void Txls::GetCellIntegerFormula(dx::IDXArgList& args, dx::IDXValue& result, bool&) {
  Guarded([&] {
    const int col = EngineIndex(args, 1), row = EngineIndex(args, 2);
    xls::TSheet* sheet = CalculatedSheet(col, row);
    // Drops the fraction toward zero, 2.9 to 2 and -2.9 to -2. Doing so before the range test lets
    // 2147483647.5 through as 2147483647.
    const double v = std::trunc(sheet->GetFormulaNumber(col, row));
    // A result beyond 32 bits would come back as its low bits: some other number.
    if (!(v >= double(INT32_MIN) && v <= double(INT32_MAX)))
      throw vcl::Exception("Formula result is outside the integer range");
    // The cast is defined only for values in range. NaN fails both comparisons, so the negated
    // test above turns it away as well.
    result.SetInteger(int32_t(v));
  });
}

void Txls::GetCellDoubleFormula(dx::IDXArgList& args, dx::IDXValue& result, bool&) {
  Guarded([&] {
    const int col = EngineIndex(args, 1), row = EngineIndex(args, 2);
    xls::TSheet* sheet = CalculatedSheet(col, row);
    result.SetFloat(sheet->GetFormulaNumber(col, row));
  });
}

void Txls::GetCellStringFormula(dx::IDXArgList& args, dx::IDXValue& result, bool&) {
  Guarded([&] {
    const int col = EngineIndex(args, 1), row = EngineIndex(args, 2);
    xls::TSheet* sheet = CalculatedSheet(col, row);
    result.SetString(ToAnsi(sheet->GetFormulaString(col, row)));
  });
}

void Txls::GetCellBooleanFormula(dx::IDXArgList& args, dx::IDXValue& result, bool&) {
  Guarded([&] {
    const int col = EngineIndex(args, 1), row = EngineIndex(args, 2);
    xls::TSheet* sheet = CalculatedSheet(col, row);
    result.SetBoolean(sheet->GetFormulaBoolean(col, row));
  });
}

void Txls::GetCellRTF(dx::IDXArgList& args, dx::IDXValue& result, bool&) {
  Guarded([&] {
    const int col = EngineIndex(args, 1), row = EngineIndex(args, 2);
    const std::string rtf = ActiveSheet()->GetCellRTF(col, row);
    // The RTF arrives as bytes, is widened through the ANSI page and then encoded as Windows-1250,
    // whatever page the process uses.
    result.SetString(WideToCodePage(FromAnsi(rtf), 1250));
  });
}

// The second argument is passed on unshifted, unlike that of DeleteRow, which is a 1-based row
// number.
void Txls::InsertRow(dx::IDXArgList& args, dx::IDXValue&, bool&) {
  // Cells that the insertion would push off the sheet refuse it.
  Guarded([&] { ActiveSheet()->InsertRows(EngineIndex(args, 1), args.Item(2)->AsInteger(), true); });
}

void Txls::InsertCol(dx::IDXArgList& args, dx::IDXValue&, bool&) {
  // The final true has the same effect as in InsertRow: the insertion is refused if it would push
  // cells off the sheet.
  Guarded([&] { ActiveSheet()->InsertColumns(EngineIndex(args, 1), args.Item(2)->AsInteger(), true); });
}

void Txls::DeleteRow(dx::IDXArgList& args, dx::IDXValue&, bool&) {
  Guarded([&] {
    xls::TSheet* sheet = ActiveSheet();
    const int first = std::max(EngineIndex(args, 1), 0);
    // Stops at the last used row: rows 3 to 1000 on a sheet whose last used index is 9 become
    // indices 2 to 9.
    const int last = std::min(EngineIndex(args, 2), sheet->GetLastRow());
    // A range that is reversed or lies wholly beyond the used rows deletes nothing and raises no
    // error.
    if (first <= last) sheet->DeleteRows(first, last);
  });
}

void Txls::DeleteCol(dx::IDXArgList& args, dx::IDXValue&, bool&) {
  Guarded([&] {
    xls::TSheet* sheet = ActiveSheet();
    const int first = std::max(EngineIndex(args, 1), 0);
    // Clamped to the used columns in the same way as DeleteRow clamps rows.
    const int last = std::min(EngineIndex(args, 2), sheet->GetLastCol());
    if (first <= last) sheet->DeleteColumns(first, last);
  });
}

void Txls::search(dx::IDXArgList& args, dx::IDXValue& result, bool&) {
  // Outside the convention: a failure records nothing and returns no value.
  FLastError.clear();
  try {
    // Both the needle and the cell text are put in upper case after conversion to ANSI, which
    // makes the match ignore case.
    const std::string needle = win::UpperCaseAnsi(args.Item(1)->AsString());
    auto list = NewList();
    xls::TSheet* sheet = ActiveSheet();
    const int c1 = sheet->GetFirstCol(), c2 = sheet->GetLastCol();
    const int r1 = sheet->GetFirstRow(), r2 = sheet->GetLastRow();
    // An empty needle would be found at position 0 of every text, so it is left out and gives an
    // empty list.
    if (!needle.empty()) {
      auto col = NewSymbolManager();
      // The two symbols are looked up once and reused for each hit.
      const int32_t symColumn = col->SymbolOf("column"), symRow = col->SymbolOf("row");
      // Goes down one column before moving to the next, so a hit in A2 is listed before one in B1.
      for (int c = c1; c <= c2; ++c)
        for (int r = r1; r <= r2; ++r) {
          const std::string text = win::UpperCaseAnsi(ToAnsi(sheet->GetCellText(c, r)));
          if (text.find(needle) == std::string::npos) continue;
          auto hit = NewPropertyList();
          // Back to 1-based numbers, which can go straight into the cell methods.
          hit->SetByProperty(symColumn, NewIntegerValue(c + 1));
          hit->SetByProperty(symRow, NewIntegerValue(r + 1));
          auto item = NewPropertyListValue(hit.Get());
          list->Add(item);
        }
    }
    // Set only after the whole scan, so a failure part way never hands over a partial list.
    result.SetList(list);
  } catch (...) {
    // Tells a failed search, which has no value, from one without hits, which returns an empty
    // list.
    result.ValueObject().Clear();
  }
}

void Txls::getSheetName(dx::IDXArgList&, dx::IDXValue& result, bool&) {
  Guarded([&] { result.SetString(ToAnsi(ActiveSheet()->GetName())); });
}

// The flag alone separates the two loaders: true for HTTP here, false for zip below.
void Txls::loadFromHttp(dx::IDXArgList& args, dx::IDXValue& result, bool&) { LoadFromSibling(true, args, result); }

void Txls::loadFromZip(dx::IDXArgList& args, dx::IDXValue& result, bool&) { LoadFromSibling(false, args, result); }

}  // namespace qev
