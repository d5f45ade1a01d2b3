// Method list of a script class and the method-table text the host parses.
#include "framework/DXScriptFunctions.h"

#include "framework/DXAppInfo.h"
#include "framework/DXText.h"

namespace dx {

// Collects the Lingo methods a script class registers and turns them into the method-table text.
// The Add functions append entries in call order and return the new entry, so that AddArgument
// calls can chain on it. BuildMsgTable then walks the list and writes one line per entry under an
// "xtra" heading. Entries keep type indexes, not just words, because index 11 reads "any" for
// Authorware and "proplist" elsewhere.
std::string_view ArgumentTypeName(uint8_t typeIndex, bool authorware) {
    static constexpr std::string_view kNames[12] = {
        "", "object", "integer", "string", "float", "rect",
        "point", "color", "symbol", "", "list", "proplist"};
    if (typeIndex >= 12) return {};
    if (typeIndex == 11 && authorware) return "any";
    return kNames[typeIndex];
}

// ArgumentText gets its words at registration time, while BuildMsgTable works from Arguments
// instead. Adding ("x", 2) and then ("y", 3) leaves " integer x, string y".
IDXScriptFunction& TDXScriptFunction::AddArgument(std::string_view name, uint8_t typeIndex) {
    ArgumentText += ArgumentText.empty() ? " " : ", ";
    ArgumentText += ArgumentTypeName(typeIndex, AppInfo().IsAuthorware());
    ArgumentText += ' ';
    ArgumentText += name;
    Arguments.emplace_back(std::string(name), typeIndex);
    return *this;
}

IDXScriptFunction& TDXScriptFunctions::AddStarredFunction(std::string_view name, std::string_view comment) {
    return Add(name, comment, kFunctionStarred);
}
IDXScriptFunction& TDXScriptFunctions::AddPlusFunction(std::string_view name, std::string_view comment) {
    return Add(name, comment, kFunctionPlus);
}
IDXScriptFunction& TDXScriptFunctions::AddFunction(std::string_view name, std::string_view comment) {
    return Add(name, comment, kFunctionPlain);
}

// Puts the implicit entries in front: registering "play" first stores new, forget, play.
// Registering "new" first stores it alone, and a following "play" finds n == 1 and inserts forget
// before itself.
IDXScriptFunction& TDXScriptFunctions::Add(std::string_view name, std::string_view comment, int32_t kind) {
    const size_t n = fItems.size();
    bool newDue = n == 0;
    bool forgetDue = n <= 1;
    const bool isNew = SameTextAscii(name, "new");
    const bool isForget = SameTextAscii(name, "forget");
    if (isNew) newDue = forgetDue = false;
    if (isForget) forgetDue = false;
    if (newDue) fItems.push_back(MakeDX<TDXScriptFunction>("new", "", kFunctionNew));
    if (forgetDue) fItems.push_back(MakeDX<TDXScriptFunction>("forget", "", kFunctionForget));
    // The name outranks the requested kind: a starred "new" is still stored as kFunctionNew.
    const int32_t k = isNew ? kFunctionNew : isForget ? kFunctionForget : kind;
    fItems.push_back(MakeDX<TDXScriptFunction>(name, comment, k));
    return *fItems.back();
}

std::string TDXScriptFunctions::BuildMsgTable(std::string_view xtraName) const {
    return BuildMsgTable(xtraName, AppInfo().IsAuthorware());
}

std::string TDXScriptFunctions::BuildMsgTable(std::string_view xtraName, bool authorware) const {
    // No heading is written for an empty list, because empty text is what lets
    // TDXScriptInfo::MsgTable be used instead.
    if (fItems.empty()) return {};
    std::string text = "xtra ";
    text += xtraName;
    text += '\n';
    for (const auto& f : fItems) {
        // The argument text is rebuilt from the kept arguments so that the
        // type words follow the host application asking.
        std::string args;
        for (const auto& [argName, type] : f->Arguments) {
            args += args.empty() ? " " : ", ";
            args += ArgumentTypeName(type, authorware);
            args += ' ';
            args += argName;
        }
        const bool implicitKind = SameTextAscii(f->Name, "new") || SameTextAscii(f->Name, "forget");
        if (implicitKind) {
            text += f->Name;
            text += args.empty() ? " object me" : " object me, " + args;
        } else {
            if (f->Kind == kFunctionStarred) text += "* ";
            else if (f->Kind == kFunctionPlus) text += "+ ";
            text += f->Name;
            text += args;
        }
        if (!f->Comment.empty()) {
            text += " -- ";
            text += f->Comment;
        }
        text += '\n';
    }
    return text;
}

} // namespace dx
