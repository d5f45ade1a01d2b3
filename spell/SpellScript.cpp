// Call operation of the script class: reads the Lingo arguments through the
// host's value interface, runs the check, suggestion or replace, sets the result.
#include <string>
#include <vector>

#include "LexorinXtra.h"
#include "SpellCheck.h"

namespace spell {

const char kMsgTable[] =
    "xtra LexorinXtra\n"
    "new object me\n"
    "-- Functions\n"
    "* CheckWord object me, String word -- Returns true if the word is spelled correctly, false if not\n"
    "* GetSuggestions object me, String word -- Returns a list of words close to the word provided\n"
    "* FindAndReplace object me, String word, String lookFor, String replaceWith -- Returns a string\n"
    "* FindAndReplaceAll object me, String word, String lookFor, String replaceWith -- Returns a string\n";

namespace {

// A host interface queried for the length of one call and released after it.
template <class Iface>
class HostRef {
public:
  HostRef(IHostCallback* callback, const HostGuid& iid) {
    void* out = nullptr;
    if (callback && callback->vtbl->QueryInterface(callback, &iid, &out) == HOST_OK)
      iface_ = static_cast<Iface*>(out);
  }
  ~HostRef() {
    if (iface_) iface_->vtbl->Release(iface_);
  }
  HostRef(const HostRef&) = delete;
  HostRef& operator=(const HostRef&) = delete;
  Iface* get() const { return iface_; }
  explicit operator bool() const { return iface_ != nullptr; }

private:
  Iface* iface_ = nullptr;
};

// Argument `index` as text. A missing argument, one that is not a string, or
// one the host will not hand over counts as the empty text.
std::string TextArgument(IHostValueAccess* values, const XtraCallInfo* call, int32_t index) {
  if (!call->args || index < 0 || index >= call->argCount) return {};
  const HostValue* arg = &call->args[index];
  int32_t length = 0;
  if (values->vtbl->GetStringLength(values, arg, &length) != HOST_OK || length <= 0) return {};
  std::vector<char> buffer(size_t(length) + 2, '\0');
  if (values->vtbl->GetString(values, arg, buffer.data(), length + 1) != HOST_OK) return {};
  buffer.back() = '\0';
  return std::string(buffer.data());
}

void SetString(IHostValueAccess* values, XtraCallInfo* call, const std::string& text) {
  values->vtbl->StringValue(values, text.c_str(), &call->result);
}

void Suggest(IHostCallback* callback, IHostValueAccess* values, XtraCallInfo* call,
             const std::string& word) {
  HostRef<IMoaMmList> lists(callback, IID_IMoaMmList);
  HostRef<IMoaMmValue> plain(callback, IID_IMoaMmValue);
  if (!lists) return;
  std::vector<std::string> suggestions = GetSuggestions(BuiltinWordList(), word);
  if (lists.get()->vtbl->NewList(lists.get(), &call->result) != HOST_OK) return;
  for (const std::string& s : suggestions) {
    HostValue item{};
    if (values->vtbl->StringValue(values, s.c_str(), &item) != HOST_OK) continue;
    lists.get()->vtbl->Append(lists.get(), &call->result, &item);
    // The list holds its own reference to what is appended.
    if (plain) plain.get()->vtbl->Drop(plain.get(), &item);
  }
}

} // namespace

void InvokeSpellMethod(IHostCallback* callback, XtraCallInfo* call) {
  if (!call) return;
  int32_t method = call->methodNumber;
  if (method < kMethodCheckWord || method > kMethodFindAndReplaceAll) return;
  HostRef<IHostValueAccess> access(callback, IID_IHostValueAccess);
  if (!access) return;
  IHostValueAccess* values = access.get();

  std::string word = TextArgument(values, call, 1);
  switch (method) {
  case kMethodCheckWord:
    values->vtbl->IntegerValue(values, CheckWord(BuiltinWordList(), word) ? 1 : 0,
                               &call->result);
    break;
  case kMethodGetSuggestions:
    Suggest(callback, values, call, word);
    break;
  case kMethodFindAndReplace:
    SetString(values, call,
              ReplaceFirst(word, TextArgument(values, call, 2), TextArgument(values, call, 3)));
    break;
  case kMethodFindAndReplaceAll:
    SetString(values, call,
              ReplaceAll(word, TextArgument(values, call, 2), TextArgument(values, call, 3)));
    break;
  }
}

} // namespace spell
