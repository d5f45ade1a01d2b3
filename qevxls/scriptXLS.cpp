// The Lingo class Txls: its method table, construction, the error methods,
// xtraVersion, and the unit start-up that registers the class.
#include "qevxls/scriptXLS.h"

#include "qevxls/ErrorLog.h"
#include "qevxls/qevVersion.h"

#include <exception>
#include <new>

namespace qev {

namespace {

// Describes the class Txls to the scripting host and implements the methods that need no workbook.
// RegisterFunctions declares the names and argument kinds, kTxlsMethods ties the names to member
// functions, and StartScriptUnit registers the class under its identifier. Errors pass through the
// two Fail overloads into FLastError, which errorMsg and isNoError read back and xtraVersion
// clears before it starts. The switches set by errorDialog and errorLog decide whether Fail also
// shows a box or writes a log line.
constexpr HostGuid CLSID_Txls =
    HOST_GUID(0x3B8A4CF4, 0x7DFC, 0x4FC4, 0xBC, 0xCC, 0xD1, 0x41, 0x4A, 0x97, 0xC0, 0x6C);
constexpr HostGuid CLSID_TDXRegister =
    HOST_GUID(0xD0345C6B, 0x9D16, 0x4EE1, 0xAE, 0xD3, 0x21, 0xF6, 0x31, 0x7A, 0x1C, 0xC2);

constexpr uint8_t kAny = 0, kObject = 1, kInteger = 2, kString = 3, kFloat = 4, kList = 10;

}  // namespace

// NewDataModule returns null in a build without the workbook component, so the methods outside the
// workbook part of kTxlsMethods must not touch FDataModule.
Txls::Txls() : FDataModule(NewDataModule()) {}

// The instance that last began an HTTP load, shared by the whole class because the progress
// callback carries no object.
Txls* Txls::sHttpInstance = nullptr;

Txls::~Txls() {
  // Keeps a late progress call from reaching a destroyed object. The pointer is left alone when
  // another instance has taken it over.
  if (sHttpInstance == this) sHttpInstance = nullptr;
  FreeDataModule(FDataModule);
}

void Txls::RegisterFunctions(dx::TDXScriptInfo& info) {
  info.XtraName = "qevXLS";
  // The Xtra reads and writes any file, fetches addresses and loads
  // libraries: a movie played from the web must not get it.
  info.SafeForShockwave = false;
  dx::IDXScriptFunctions& f = *info.Functions;
  // "me" comes first in every method, so a method's own arguments start at args.Item(1). The
  // returned reference lets further arguments be chained on.
  auto method = [&f](const char* name) -> dx::IDXScriptFunction& {
    return f.AddFunction(name).AddArgument("me", kObject);
  };
  // The column comes before the row. In setCellString, col is item 1, row item 2 and value item 3.
  auto cell = [&](const char* name) -> dx::IDXScriptFunction& {
    return method(name).AddArgument("col", kInteger).AddArgument("row", kInteger);
  };
  method("xtraVersion");
  method("errorMsg");
  method("isNoError");
  method("errorDialog").AddArgument("dialog", kInteger);
  method("errorLog").AddArgument("logFile", kString).AddArgument("logSave", kInteger);
  method("loadFromFile").AddArgument("file", kString);
  method("saveToFile").AddArgument("file", kString);
  method("setActiveSheet").AddArgument("sheet", kInteger);
  method("firstCol");
  method("lastCol");
  method("firstRow");
  method("lastRow");
  cell("getCellString");
  cell("setCellString").AddArgument("value", kString);
  cell("getCellUTFString");
  cell("setCellUTFString").AddArgument("value", kString);
  cell("getCellAnsiString").AddArgument("codePage", kInteger);
  cell("GetCellDouble");
  cell("SetCellDouble").AddArgument("value", kFloat);
  cell("GetCellInteger");
  cell("SetCellInteger").AddArgument("value", kInteger);
  cell("GetCellBoolean");
  cell("SetCellBoolean").AddArgument("value", kAny);
  method("SetFormatDateTime").AddArgument("value", kString);
  cell("GetCellDateTimeStr");
  cell("SetCellDateTimeStr").AddArgument("value", kString);
  cell("GetCellDateTime");
  cell("SetCellDateTime").AddArgument("value", kList);
  cell("SetCellFormula").AddArgument("value", kString);
  cell("GetCellIntegerFormula");
  cell("GetCellDoubleFormula");
  cell("GetCellStringFormula");
  cell("GetCellBooleanFormula");
  cell("GetCellRTF");
  method("InsertRow").AddArgument("row", kInteger).AddArgument("rowCount", kInteger);
  method("DeleteRow").AddArgument("row1", kInteger).AddArgument("row2", kInteger);
  method("InsertCol").AddArgument("col", kInteger).AddArgument("colCount", kInteger);
  method("DeleteCol").AddArgument("col1", kInteger).AddArgument("col2", kInteger);
  method("search").AddArgument("searchText", kString);
  method("loadFromHttp").AddArgument("url", kString);
  method("loadFromZip").AddArgument("zipFile", kString).AddArgument("password", kString).AddArgument("file", kString);
  method("getSheetName");
}

namespace {
// Short enough for a string's own buffer: storing it takes no memory.
constexpr const char* kOutOfMemory = "Out of memory";
}  // namespace

// Records the message and then reports it as the switches demand. It is called from catch blocks
// and is noexcept, so an exception escaping from here would end the program; hence the two try
// blocks.
void Txls::Fail(const std::string& message) noexcept {
  try {
    // Copying a long message can itself run out of memory; the handler then stores the short
    // literal instead. The message may be FLastError itself, as in the call from the other
    // overload, and assigning a string to itself is harmless.
    FLastError = message;
  } catch (...) {
    FLastError = kOutOfMemory;
  }
  // Neither the box nor the log line may turn the failure into another one.
  try {
    if (FErrorDialog) ShowErrorBox(FLastError);
    // Logging also changes the Xtra-wide short date and long time formats, even when FLogFile is
    // empty and no line is written.
    if (FErrorLog) LogErrorLine(FLogFile, FLastError);
  } catch (...) {
  }
}

void Txls::Fail(const std::exception& e) noexcept {
  // Running out of memory is handled apart, so that no new string has to be built from what() at
  // that moment.
  if (dynamic_cast<const std::bad_alloc*>(&e)) {
    FLastError = kOutOfMemory;
    Fail(FLastError);
  } else {
    try {
      // Only building the string can throw here, as the called overload is noexcept. If it does,
      // the original message is lost and the short text takes its place.
      Fail(std::string(e.what()));
    } catch (...) {
      Fail(kOutOfMemory);
    }
  }
}

// Reading does not clear the text, so a script can ask repeatedly until a method resets it.
void Txls::errorMsg(dx::IDXArgList&, dx::IDXValue& result, bool&) { result.SetString(FLastError); }

// There is no separate error flag: an empty text is the state without error.
void Txls::isNoError(dx::IDXArgList&, dx::IDXValue& result, bool&) { result.SetBoolean(FLastError.empty()); }

void Txls::errorDialog(dx::IDXArgList& args, dx::IDXValue&, bool&) {
  // The mode is checked when the switch is set, not when an error occurs. Outside authoring mode
  // the dialog stays off whatever the script passes.
  FErrorDialog = args.Item(1)->AsBoolean() && dx::IsAuthoringMode();
}

void Txls::errorLog(dx::IDXArgList& args, dx::IDXValue&, bool&) {
  // The name is stored even when logSave is false or the mode keeps logging off; FErrorLog alone
  // decides whether Fail logs.
  FLogFile = args.Item(1)->AsString();
  FErrorLog = args.Item(2)->AsBoolean() && dx::IsAuthoringMode();
}

void Txls::xtraVersion(dx::IDXArgList&, dx::IDXValue& result, bool&) {
  FLastError.clear();
  try {
    const TFileVersionInfo v = GetFileVersionInfo(OwnModulePath());
    auto list = NewPropertyList();
    result.SetPropertyList(list);
    // The pointers refer into v, which must live until the loop has copied the texts into list
    // values. Only these ten fields are reported; the comments, the build texts, the file kind and
    // the flags are left out.
    const std::pair<const char*, const std::string*> fields[] = {
        {"FileType", &v.FileType},         {"CompanyName", &v.CompanyName},
        {"FileDescription", &v.FileDescription}, {"FileVersion", &v.FileVersion},
        {"InternalName", &v.InternalName}, {"LegalCopyRight", &v.LegalCopyRight},
        {"LegalTradeMarks", &v.LegalTradeMarks}, {"OriginalFileName", &v.OriginalFileName},
        {"ProductName", &v.ProductName},   {"ProductVersion", &v.ProductVersion}};
    for (const auto& [name, text] : fields) list->SetByName(name, NewStringValue(*text));
  } catch (const std::exception& e) {
    Fail(e);
  }
}

namespace {
// A plain function, so that its address can be given to the start-up macro at the end.
void StartScriptUnit() { dx::RegisterDXClass(Txls::Meta, CLSID_Txls); }
}  // namespace

}  // namespace qev

namespace qev {
namespace {

// A new method needs an entry here and a declaration in RegisterFunctions, with the same name in
// both. Entries that depend on the workbook belong inside the conditional part, since their member
// functions are not available in a build without it.
const dx::TDXMethodEntry kTxlsMethods[] = {
    {"xtraVersion", &Txls::xtraVersion},
    {"errorMsg", &Txls::errorMsg},
    {"isNoError", &Txls::isNoError},
    {"errorDialog", &Txls::errorDialog},
    {"errorLog", &Txls::errorLog},
#ifdef QEV_WITH_WORKBOOK
    {"loadFromFile", &Txls::loadFromFile},
    {"saveToFile", &Txls::saveToFile},
    {"setActiveSheet", &Txls::setActiveSheet},
    {"firstCol", &Txls::firstCol},
    {"lastCol", &Txls::lastCol},
    {"firstRow", &Txls::firstRow},
    {"lastRow", &Txls::lastRow},
    {"getCellString", &Txls::getCellString},
    {"setCellString", &Txls::setCellString},
    {"getCellUTFString", &Txls::getCellUTFString},
    {"setCellUTFString", &Txls::setCellUTFString},
    {"getCellAnsiString", &Txls::getCellAnsiString},
    {"GetCellDouble", &Txls::GetCellDouble},
    {"SetCellDouble", &Txls::SetCellDouble},
    {"GetCellInteger", &Txls::GetCellInteger},
    {"SetCellInteger", &Txls::SetCellInteger},
    {"GetCellBoolean", &Txls::GetCellBoolean},
    {"SetCellBoolean", &Txls::SetCellBoolean},
    {"SetFormatDateTime", &Txls::SetFormatDateTime},
    {"GetCellDateTimeStr", &Txls::GetCellDateTimeStr},
    {"SetCellDateTimeStr", &Txls::SetCellDateTimeStr},
    {"GetCellDateTime", &Txls::GetCellDateTime},
    {"SetCellDateTime", &Txls::SetCellDateTime},
    {"SetCellFormula", &Txls::SetCellFormula},
    {"GetCellIntegerFormula", &Txls::GetCellIntegerFormula},
    {"GetCellDoubleFormula", &Txls::GetCellDoubleFormula},
    {"GetCellStringFormula", &Txls::GetCellStringFormula},
    {"GetCellBooleanFormula", &Txls::GetCellBooleanFormula},
    {"GetCellRTF", &Txls::GetCellRTF},
    {"InsertRow", &Txls::InsertRow},
    {"DeleteRow", &Txls::DeleteRow},
    {"InsertCol", &Txls::InsertCol},
    {"DeleteCol", &Txls::DeleteCol},
    {"search", &Txls::search},
    {"loadFromHttp", &Txls::loadFromHttp},
    {"loadFromZip", &Txls::loadFromZip},
    {"getSheetName", &Txls::getSheetName},
#endif
};

}  // namespace
}  // namespace qev

namespace qev {
// Has to follow kTxlsMethods, which it names.
DX_DEFINE_CLASS(Txls, kTxlsMethods)
}  // namespace qev

// Stands outside the namespace, hence the qualified names; members of the unnamed namespace can
// still be reached through qev:: within this unit.
DX_XTRA_STARTUP(qev::CLSID_TDXRegister, &qev::StartScriptUnit)
