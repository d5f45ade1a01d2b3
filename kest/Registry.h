// Registry access of the library, and the administrator values under
// "\Remote Configurable" that each user takes over once per new stamp.
#pragma once
#include <string>
#include <vector>

#include "win/Registry.h"

namespace Kest {

using win::DWORD;
using win::HKEY;

namespace Registry {

// Every operation answers false on any registry error and then leaves its
// out argument as it was.
bool openKey(HKEY root, const std::u16string& path, bool create, HKEY& key);
bool closeKey(HKEY key);
bool readDWORD(HKEY key, const std::u16string& name, DWORD& value);
bool readBool(HKEY key, const std::u16string& name, bool& value);
bool readString(HKEY key, const std::u16string& name, std::u16string& value);
bool readMultiString(HKEY key, const std::u16string& name, std::vector<std::u16string>& value);
bool writeString(HKEY key, const std::u16string& name, const std::u16string& text, DWORD type = win::REG_SZ);
bool writeDWORD(HKEY key, const std::u16string& name, DWORD value, DWORD type = win::REG_DWORD);

bool readDWORDAt(HKEY root, const std::u16string& path, const std::u16string& name, DWORD& value);
bool readStringAt(HKEY root, const std::u16string& path, const std::u16string& name, std::u16string& value);
bool readMultiStringAt(HKEY root, const std::u16string& path, const std::u16string& name, std::vector<std::u16string>& value);
bool writeStringAt(HKEY root, const std::u16string& path, const std::u16string& name, const std::u16string& text);

bool readRemoteConfigurable(const std::u16string& name, const std::u16string& product, std::u16string& value);

}  // namespace Registry
}  // namespace Kest
