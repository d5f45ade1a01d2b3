// The data module of a Lingo instance: the workbook component with the
// starting values every new instance gets, the error box and the error log.
#pragma once

#include "engine/book/XLSWorkbook.h"

#include <string>

namespace qev {

class TDataModule1 : private xls::IUiServices {
public:
  // The component with its stored starting values applied.
  TDataModule1();
  TDataModule1(const TDataModule1&) = delete;
  TDataModule1& operator=(const TDataModule1&) = delete;

  xls::TXLSWorkbook xls;

  // Message box: caption "Error", OK, no icon, system-modal.
  static void ShowError(const std::string& message);
  // Appends "date time<TAB>message<CR><LF>" to the log file; failures are ignored.
  static void LogError(const std::string& logFile, const std::string& message);

private:
  // The component's own notices, as message boxes with an OK button.
  void MessageBox(const std::string& text) override;
};

// The component's starting values, set in the order they are stored.
void ApplyStoredDefaults(xls::TXLSWorkbook& wb);

}  // namespace qev
