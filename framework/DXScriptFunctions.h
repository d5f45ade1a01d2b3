// The Lingo method list of a script class and the method-table text built
// from it ("msgTable"), plus the record a class fills when it registers.
#pragma once

#include "framework/DXObject.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dx {

// Kinds of a method line: the mark it carries, or the implicit new/forget.
enum : int32_t {
    kFunctionStarred = 0,  // line starts with "* "
    kFunctionPlus = 1,     // line starts with "+ "
    kFunctionPlain = 2,
    kFunctionNew = -1,
    kFunctionForget = -2,
};

// Argument type word of a value kind as the method table writes it; "" for
// kinds without a word and for indexes past the table.
std::string_view ArgumentTypeName(uint8_t typeIndex, bool authorware);

class IDXScriptFunction : public IDXUnknown {
public:
    // Appends " type name" (", type name" after the first); returns itself so
    // that calls chain.
    virtual IDXScriptFunction& AddArgument(std::string_view name, uint8_t typeIndex) = 0;
};

class IDXScriptFunctions : public IDXUnknown {
public:
    virtual IDXScriptFunction& AddStarredFunction(std::string_view name, std::string_view comment = {}) = 0;
    virtual IDXScriptFunction& AddPlusFunction(std::string_view name, std::string_view comment = {}) = 0;
    virtual IDXScriptFunction& AddFunction(std::string_view name, std::string_view comment = {}) = 0;
    virtual std::string BuildMsgTable(std::string_view xtraName) const = 0;
};

class TDXScriptFunction final : public TDXObject, public IDXScriptFunction {
public:
    DX_IMPLEMENT_REFCOUNT
    TDXScriptFunction(std::string_view name, std::string_view comment, int32_t kind)
        : Name(name), Comment(comment), Kind(kind) {}

    IDXScriptFunction& AddArgument(std::string_view name, uint8_t typeIndex) override;

    std::string Name;
    std::string Comment;
    std::string ArgumentText;
    int32_t Kind;
    // Type indexes kept next to the text so that the words can be written
    // for the host application that asks (type 11 differs in one host).
    std::vector<std::pair<std::string, uint8_t>> Arguments;
};

class TDXScriptFunctions final : public TDXObject, public IDXScriptFunctions {
public:
    DX_IMPLEMENT_REFCOUNT

    IDXScriptFunction& AddStarredFunction(std::string_view name, std::string_view comment = {}) override;
    IDXScriptFunction& AddPlusFunction(std::string_view name, std::string_view comment = {}) override;
    IDXScriptFunction& AddFunction(std::string_view name, std::string_view comment = {}) override;
    std::string BuildMsgTable(std::string_view xtraName) const override;
    // The same text with the type words of a chosen host application.
    std::string BuildMsgTable(std::string_view xtraName, bool authorware) const;

    size_t Count() const { return fItems.size(); }
    const TDXScriptFunction& Item(size_t i) const { return *fItems[i]; }

private:
    IDXScriptFunction& Add(std::string_view name, std::string_view comment, int32_t kind);
    std::vector<DXRef<TDXScriptFunction>> fItems;
};

// What a script class fills when it registers its functions.
struct TDXScriptInfo {
    bool SafeForShockwave = false;
    std::string MsgTable;   // used only when the built text is empty
    std::string XtraName;
    DXRef<IDXScriptFunctions> Functions;
};

} // namespace dx
