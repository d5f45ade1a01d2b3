// Base of a scripting class: turns the host's method number into the name
// the class registered, runs the named method of that name, and lets Lingo
// objects call handlers of the running movie.
#pragma once

#include "framework/DXClass.h"
#include "framework/DXScriptFunctions.h"

#include <string_view>

namespace dx {

class TDXScript;
struct TDXRegistryRow;

// A named Lingo method: (arguments, result, handled). Element 0 of the
// arguments is the instance, so the first Lingo argument is Item(1).
// Declared on TDXClass so that cast members and actors name methods the same way.
using TDXNamedMethod = void (TDXClass::*)(IDXArgList& args, IDXValue& result, bool& handled);

// Tables of entries are const arrays initialised at load: converting a
// derived class's member pointer is not a constant expression for g++ 12.
struct TDXMethodEntry {
    std::string_view Name;
    TDXNamedMethod Method;

    template <class C>
    TDXMethodEntry(std::string_view name, void (C::*method)(IDXArgList&, IDXValue&, bool&))
        : Name(name), Method(static_cast<TDXNamedMethod>(method)) {}
};

class TDXScript : public TDXClass {
public:
    static const TDXMetaClass Meta;
    const TDXMetaClass& ClassType() const override { return Meta; }

    TDXScript();
    HostResult QueryInterface(const HostGuid& iid, void** out) override;

    // Runs when no named method answers the method number (also new and
    // forget, and numbers outside the function list). Does nothing here.
    virtual void CallFallback(int32_t methodNumber, IDXArgList& args, IDXValue& result);

    // Class-level hook run once, before the function list is built.
    static void InitializeClass(const TDXInitializeClassInfo&) {}
    // Every scripting class provides:
    //   static void RegisterFunctions(TDXScriptInfo& info);

    // Calls a handler of the running movie; none without a player or when
    // the host call fails.
    DXRef<IDXValue> CallHandler(int32_t handlerSymbol, IDXArgList* args);
    DXRef<IDXValue> CallHandler(int32_t handlerSymbol, const DXRef<IDXArgList>& args) {
        return CallHandler(handlerSymbol, args.Get());
    }

    // One Lingo call from the host; never throws, always 0.
    HostResult Call(XtraCallInfo* call);

    // Named method of a class or its ancestors; letter case ignored, the
    // name cut to 255 characters, the class's own table first.
    static const TDXMethodEntry* FindMethod(const TDXMetaClass& cls, std::string_view name);

private:
    const TDXMethodEntry* MethodOfNumber(int32_t methodNumber);

    Stub fScriptStub;
    Stub fExtrasStub;
    TDXRegistryRow* fRow = nullptr;  // the registry row of exactly this class
    bool fRowLooked = false;
    int32_t fCallDepth = 0;
    DXRef<TDXArgList> fArgs;  // reused by outermost calls while nobody else holds it
};

// The do-nothing interface scripts, assets and sprites all answer.
const IXtraScriptExtrasVtbl* ScriptExtrasTable();

} // namespace dx
