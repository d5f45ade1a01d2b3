// The Lingo class Txls of the spreadsheet Xtra: one workbook per instance,
// cell methods on the active sheet, and the error convention around them.
#pragma once

#include "framework/DXXtra.h"

#include <string>

namespace xls {
class TSheet;
}

namespace qev {

class TDataModule1;

class Txls : public dx::TDXScript {
  DX_CLASS(Txls, dx::TDXScript)

  Txls();
  ~Txls() override;
  static void RegisterFunctions(dx::TDXScriptInfo& info);

  // Error methods: they read and set the convention, outside it.
  void errorMsg(dx::IDXArgList& args, dx::IDXValue& result, bool& handled);
  void isNoError(dx::IDXArgList& args, dx::IDXValue& result, bool& handled);
  void errorDialog(dx::IDXArgList& args, dx::IDXValue& result, bool& handled);
  void errorLog(dx::IDXArgList& args, dx::IDXValue& result, bool& handled);
  void xtraVersion(dx::IDXArgList& args, dx::IDXValue& result, bool& handled);

  // Workbook methods.
  void loadFromFile(dx::IDXArgList& args, dx::IDXValue& result, bool& handled);
  void saveToFile(dx::IDXArgList& args, dx::IDXValue& result, bool& handled);
  void setActiveSheet(dx::IDXArgList& args, dx::IDXValue& result, bool& handled);
  void firstCol(dx::IDXArgList& args, dx::IDXValue& result, bool& handled);
  void lastCol(dx::IDXArgList& args, dx::IDXValue& result, bool& handled);
  void firstRow(dx::IDXArgList& args, dx::IDXValue& result, bool& handled);
  void lastRow(dx::IDXArgList& args, dx::IDXValue& result, bool& handled);
  void getCellString(dx::IDXArgList& args, dx::IDXValue& result, bool& handled);
  void setCellString(dx::IDXArgList& args, dx::IDXValue& result, bool& handled);
  void getCellUTFString(dx::IDXArgList& args, dx::IDXValue& result, bool& handled);
  void setCellUTFString(dx::IDXArgList& args, dx::IDXValue& result, bool& handled);
  void getCellAnsiString(dx::IDXArgList& args, dx::IDXValue& result, bool& handled);
  void GetCellDouble(dx::IDXArgList& args, dx::IDXValue& result, bool& handled);
  void SetCellDouble(dx::IDXArgList& args, dx::IDXValue& result, bool& handled);
  void GetCellInteger(dx::IDXArgList& args, dx::IDXValue& result, bool& handled);
  void SetCellInteger(dx::IDXArgList& args, dx::IDXValue& result, bool& handled);
  void GetCellBoolean(dx::IDXArgList& args, dx::IDXValue& result, bool& handled);
  void SetCellBoolean(dx::IDXArgList& args, dx::IDXValue& result, bool& handled);
  void SetFormatDateTime(dx::IDXArgList& args, dx::IDXValue& result, bool& handled);
  void GetCellDateTimeStr(dx::IDXArgList& args, dx::IDXValue& result, bool& handled);
  void SetCellDateTimeStr(dx::IDXArgList& args, dx::IDXValue& result, bool& handled);
  void GetCellDateTime(dx::IDXArgList& args, dx::IDXValue& result, bool& handled);
  void SetCellDateTime(dx::IDXArgList& args, dx::IDXValue& result, bool& handled);
  void SetCellFormula(dx::IDXArgList& args, dx::IDXValue& result, bool& handled);
  void GetCellIntegerFormula(dx::IDXArgList& args, dx::IDXValue& result, bool& handled);
  void GetCellDoubleFormula(dx::IDXArgList& args, dx::IDXValue& result, bool& handled);
  void GetCellStringFormula(dx::IDXArgList& args, dx::IDXValue& result, bool& handled);
  void GetCellBooleanFormula(dx::IDXArgList& args, dx::IDXValue& result, bool& handled);
  void GetCellRTF(dx::IDXArgList& args, dx::IDXValue& result, bool& handled);
  void InsertRow(dx::IDXArgList& args, dx::IDXValue& result, bool& handled);
  void DeleteRow(dx::IDXArgList& args, dx::IDXValue& result, bool& handled);
  void InsertCol(dx::IDXArgList& args, dx::IDXValue& result, bool& handled);
  void DeleteCol(dx::IDXArgList& args, dx::IDXValue& result, bool& handled);
  void search(dx::IDXArgList& args, dx::IDXValue& result, bool& handled);
  void loadFromHttp(dx::IDXArgList& args, dx::IDXValue& result, bool& handled);
  void loadFromZip(dx::IDXArgList& args, dx::IDXValue& result, bool& handled);
  void getSheetName(dx::IDXArgList& args, dx::IDXValue& result, bool& handled);

  // The HTTP library's progress, for the instance that started the download.
  static void OnHttpProgress(int32_t value);
  // The instance that last started a download; cleared when it goes.
  static Txls* sHttpInstance;

private:
  // Runs body inside the error convention: the last error cleared first, a
  // failure stored as the last error, shown and logged as switched on.
  template <class F>
  void Guarded(F&& body);
  // Never throws: under memory exhaustion the last error still says so.
  void Fail(const std::string& message) noexcept;
  void Fail(const std::exception& e) noexcept;
  // The sheet FActiveSheet names, looked up anew each time.
  xls::TSheet* ActiveSheet();
  // The active sheet calculated; raises the failure of the cell's calculation.
  xls::TSheet* CalculatedSheet(int col, int row);
  // A 1-based Lingo column or row argument as the engine counts it.
  static int EngineIndex(dx::IDXArgList& args, int32_t item);
  // loadFromHttp (http) or loadFromZip through the sibling library.
  void LoadFromSibling(bool http, dx::IDXArgList& args, dx::IDXValue& result);

  TDataModule1* FDataModule = nullptr;
  int32_t FActiveSheet = 0;
  std::string FLastError;
  std::string FLogFile;
  std::string FDateTimeFormat;
  bool FErrorDialog = false;
  bool FErrorLog = false;
};

// The data module, made and freed where the workbook component is built in.
TDataModule1* NewDataModule();
void FreeDataModule(TDataModule1* module);

}  // namespace qev
