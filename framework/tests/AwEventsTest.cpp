// Event lists of cast-member classes and the bounded copy of their text.
#include "framework/DXAwEvents.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Types 2, 3 and 11 print a word. Types 1 and 9 print none but keep the space, hence the double
// spaces before x and y. An empty comment leaves out the dashes.
TEST(AwEvents, TextLinesWithArgumentsAndComments) {
    auto events = dx::MakeDX<dx::TDXAwEvents>();
    events->AddEvent("evt", "c").AddArgument("a", 2).AddArgument("b", 3);
    events->AddEvent("plain", "");
    events->AddEvent("kinds", "").AddArgument("l", 11).AddArgument("x", 1).AddArgument("y", 9);
    EXPECT_EQ(events->Text(), "evt integer a, string b -- c\nplain\nkinds list l,  x,  y\n");
}

TEST(AwEvents, HostBufferGetsSizeLessOneCharactersAndANul) {
    // Size 5 holds four characters and the NUL, size 1 only the NUL, and 64 the whole text.
    const struct { int32_t size; const char* expected; } cases[] = {{5, "evt "}, {1, ""}, {64, "evt integer"}};
    for (const auto& c : cases) {
        char buf[80];
        std::memset(buf, 'Z', sizeof buf);
        dx::CopyTextToHostBuffer("evt integer", buf, c.size);
        EXPECT_STREQ(buf, c.expected) << c.size;
        EXPECT_EQ(buf[c.size], 'Z') << "written past the buffer of " << c.size;
    }
    // With size 0 not even the NUL is written.
    char untouched = 'Z';
    dx::CopyTextToHostBuffer("abc", &untouched, 0);
    EXPECT_EQ(untouched, 'Z');
}

} // namespace
