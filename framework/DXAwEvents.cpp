// Event lists of cast-member classes and the bounded copy into host buffers.
#include "framework/DXAwEvents.h"

#include <algorithm>
#include <cstring>

namespace dx {

const char* AwEventTypeName(uint8_t typeIndex) {
    switch (typeIndex) {
    case 2: return "integer";
    case 3: return "string";
    case 4: return "float";
    case 5: return "rect";
    case 6: return "point";
    case 7: return "color";
    case 8: return "symbol";
    case 10:
    case 11: return "list";
    default: return "";
    }
}

IDXAwEvent& TDXAwEvent::AddArgument(std::string_view name, uint8_t typeIndex) {
    ArgumentText += ArgumentText.empty() ? " " : ", ";
    ArgumentText += AwEventTypeName(typeIndex);
    ArgumentText += ' ';
    ArgumentText += name;
    return *this;
}

IDXAwEvent& TDXAwEvents::AddEvent(std::string_view name, std::string_view comment) {
    fEvents.push_back(MakeDX<TDXAwEvent>(name, comment));
    return *fEvents.back();
}

std::string TDXAwEvents::Text() const {
    std::string text;
    for (const auto& e : fEvents) {
        text += e->Name;
        text += e->ArgumentText;
        if (!e->Comment.empty()) {
            text += " -- ";
            text += e->Comment;
        }
        text += '\n';
    }
    return text;
}

void CopyTextToHostBuffer(std::string_view text, char* buffer, int32_t size) {
    if (!buffer || size <= 0) return;
    // Room is kept for the NUL: the host reads the buffer as a C string.
    const size_t n = std::min(text.size(), size_t(size) - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

} // namespace dx
