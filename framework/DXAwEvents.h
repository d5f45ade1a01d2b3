// The event list a cast-member class offers the other authoring host: events
// with typed arguments and comments, given to the host as lines of text.
#pragma once

#include "framework/DXObject.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dx {

class IDXAwEvent : public IDXUnknown {
public:
    // Appends "type name" as the method table does; gives the same event so calls chain.
    virtual IDXAwEvent& AddArgument(std::string_view name, uint8_t typeIndex) = 0;
};

class IDXAwEvents : public IDXUnknown {
public:
    virtual IDXAwEvent& AddEvent(std::string_view name, std::string_view comment) = 0;
    // One line per event: name and arguments, " -- " and the comment when
    // there is one, a line feed.
    virtual std::string Text() const = 0;
};

class TDXAwEvent final : public TDXObject, public IDXAwEvent {
public:
    DX_IMPLEMENT_REFCOUNT
    TDXAwEvent(std::string_view name, std::string_view comment) : Name(name), Comment(comment) {}
    IDXAwEvent& AddArgument(std::string_view name, uint8_t typeIndex) override;

    std::string Name;
    std::string Comment;
    std::string ArgumentText;
};

class TDXAwEvents final : public TDXObject, public IDXAwEvents {
public:
    DX_IMPLEMENT_REFCOUNT
    IDXAwEvent& AddEvent(std::string_view name, std::string_view comment) override;
    std::string Text() const override;

private:
    std::vector<DXRef<TDXAwEvent>> fEvents;
};

// Type word of an event argument: 2 "integer", 3 "string", 4 "float",
// 5 "rect", 6 "point", 7 "color", 8 "symbol", 10 and 11 "list", others "".
const char* AwEventTypeName(uint8_t typeIndex);

// Copies text into a host buffer of size bytes: at most size - 1 characters
// and always a NUL (nothing for a size of 0 or less).
void CopyTextToHostBuffer(std::string_view text, char* buffer, int32_t size);

} // namespace dx
