// Version information of one file (the shell's type name, the strings and
// the fixed part of its version block), as xtraVersion reports it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qev {

struct TFileVersionInfo {
  std::string FileType;
  std::string CompanyName;
  std::string FileDescription;
  std::string FileVersion;
  std::string InternalName;
  std::string LegalCopyRight;
  std::string LegalTradeMarks;
  std::string OriginalFileName;
  std::string ProductName;
  std::string ProductVersion;
  std::string Comments;
  std::string SpecialBuild;
  std::string PrivateBuild;
  std::string KindOfFile;
  bool Debug = false;
  bool PreRelease = false;
  bool SpecialBuildFlag = false;
  bool PrivateBuildFlag = false;
  bool Patched = false;
  bool InfoInferred = false;
};

// The value of a sub-block of a version block ("\", "\VarFileInfo\Translation",
// "\StringFileInfo\040904b0\ProductName"); keys match without regard to
// letter case. Every length is checked against its node and the block.
struct TVersionValue {
  const uint8_t* Data = nullptr;
  size_t Size = 0;  // bytes
  bool Text = false;
};
bool QueryVersionValue(const std::vector<uint8_t>& block, std::u16string_view subBlock, TVersionValue& value);

// The record from a block already in memory (an empty block gives empty fields).
TFileVersionInfo VersionInfoOfBlock(const std::vector<uint8_t>& block);
// The record of a file: its type name and what its version block holds.
TFileVersionInfo GetFileVersionInfo(const std::string& path);

// "Unknown", "DLL", "Printer Driver", ... from the fixed part's type and subtype.
std::string KindOfFileText(uint32_t fileType, uint32_t subtype);
// The type name a file shows: its extension in upper case and " File".
std::string ShellTypeName(const std::string& path);

// The path of the module that holds this code (the Xtra's own file).
std::string OwnModulePath();

}  // namespace qev
