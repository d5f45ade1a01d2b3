// Message-window lines against the small C test Xtra: values, calls, printing, and the
// script errors that stop a run.
#include "MessageWindow.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// Runs message-window lines against a small test Xtra and compares the printed text, or the script
// error thrown, with fixed expectations. Each Window joins a host, an output stream and a message
// window. The window keeps references to the other two, so h and out must stay declared above w:
// they are built before it and destroyed after it. Run feeds its lines to the same window, so
// variables carry over from line to line, and it returns everything printed since the Window was
// built, not just by that call. An exception from a line leaves Run at once.
struct Window {
  host::Host h;
  std::ostringstream out;
  xtrahost::MessageWindow w{h, out};
  Window() { h.Load(TINY_XTRA_PATH); }
  std::string Run(std::initializer_list<const char*> lines) {
    for (const char* l : lines) w.Run(l);
    return out.str();
  }
};

TEST(MessageWindow, ValuesPrintAsTheMessageWindowShowsThem) {
  // In the joining case, & adds nothing between its operands and && adds one space: a, a quote
  // mark, b, a space, 1 and the empty string give a"b 1. The inner quote mark is printed without
  // an escape.
  const std::pair<const char*, const char*> cases[] = {
      {"put 42", "-- 42\n"},
      {"put -7", "-- -7\n"},
      {"put 3.5", "-- 3.5000\n"},
      {"put 1e3", "-- 1000.0000\n"},
      {"put \"text\"", "-- \"text\"\n"},
      {"put \"a\" & QUOTE & \"b\" && 1 & EMPTY", "-- \"a\"b 1\"\n"},
      {"put #Sym", "-- #Sym\n"},
      {"put [1, [2, \"x\"], #c]", "-- [1, [2, \"x\"], #c]\n"},
      {"put [#year: 2024, #list: [1]]", "-- [#year: 2024, #list: [1]]\n"},
      {"put [:]", "-- [:]\n"},
      {"put []", "-- []\n"},
      {"put VOID", "-- <Void>\n"},
      {"put TRUE", "-- 1\n"},
      {"put point(1, 2)", "-- point(1, 2)\n"},
      {"put rect(1, 2, 3, 4)", "-- rect(1, 2, 3, 4)\n"},
      {"put vector(1, 2.5, -3)", "-- vector(1.0000, 2.5000, -3.0000)\n"},
      {"put (5)  -- a comment", "-- 5\n"},
      {"put the floatPrecision", "-- 4\n"},
  };
  // A new Window for each case, because out accumulates and a setting or variable would otherwise
  // reach the next case.
  for (const auto& [line, expected] : cases) {
    Window win;
    EXPECT_EQ(win.Run({line}), expected) << line;
  }
}

TEST(MessageWindow, FloatPrecisionAppliesToFloatsAndVectors) {
  Window win;
  // The precision is a setting of the window that lasts until the next assignment. At 0 the value
  // is rounded and the decimal point goes too, so 2.6 prints as 3.
  EXPECT_EQ(win.Run({"the floatPrecision = 2", "put 3.14159", "put vector(1, 2, 3)", "the floatPrecision = 0",
                     "put 2.6"}),
            "-- 3.14\n-- vector(1.00, 2.00, 3.00)\n-- 3\n");
}

TEST(MessageWindow, CallsInEveryFormReachTheXtra) {
  Window win;
  // Only the put lines print: the last line calls add and drops its result, so the expected text
  // ends with the vector. The Xtra is found as "tinyxtra" but shows its own spelling, "TinyXtra".
  EXPECT_EQ(win.Run({"x = new(xtra \"tinyxtra\")", "put x.add(2, 3)", "put add(x, 4, 5)", "put x",
                     "put globalUpper(\"abc\")", "l = [1, [#a: point(3, 4)]]", "put x.echo(l)",
                     "y = x.echo(vector(1, 2, 3))", "put y", "x.add(1, 1)"}),
            "-- 5\n-- 9\n-- <Xtra child \"TinyXtra\">\n-- \"ABC\"\n-- [1, [#a: point(3, 4)]]\n"
            "-- vector(1.0000, 2.0000, 3.0000)\n");
  EXPECT_EQ(win.w.Variable("X").Kind(), HOST_VALUE_OBJECT);  // names ignore case
}

TEST(MessageWindow, AListInAVariableIsPassedByReference) {
  Window win;
  // The third appendTo gets a new literal list, so its 7 must not turn up in l, which prints the
  // same two items both times.
  EXPECT_EQ(win.Run({"x = new(xtra \"TinyXtra\")", "l = []", "x.appendTo(l, 5)", "x.appendTo(l, #six)", "put l",
                     "x.appendTo([], 7)", "put l"}),
            "-- [5, #six]\n-- [5, #six]\n");
}

TEST(MessageWindow, AListHoldingItselfPrintsAndDrops) {
  Window win;
  // The list becomes its own second item, so printing it must stop at some depth, marked by "...".
  // The test also has to get through the destruction of win while l still refers to itself.
  const std::string out = win.Run({"x = new(xtra \"TinyXtra\")", "l = [1]", "x.appendTo(l, l)", "put l"});
  // The first 11 characters are the "-- " prefix and two levels of "[1, ", which proves that the
  // printer went into the inner list at least once.
  EXPECT_EQ(out.substr(0, 11), "-- [1, [1, ");
  EXPECT_NE(out.find("..."), std::string::npos);
}

TEST(MessageWindow, ScriptErrorsNameWhatIsWrong) {
  const std::pair<std::string, const char*> cases[] = {
      {"put new(xtra \"Nothing\")", "unknown Xtra \"Nothing\""},
      {"x = new(xtra \"TinyXtra\")\nput x.missing()", "has no method missing"},
      {"put undefinedThing", "variable used before it was given a value: undefinedThing"},
      {"put noSuchHandler(1)", "handler not defined: noSuchHandler"},
      {"put [1, 2", "expected ','"},
      {"put \"open", "closing quote"},
      {"put 1 2", "unexpected text"},
      {"put 3.add(1)", "cannot call add on 3"},
      {"put point(1)", "point takes 2 numbers"},
      {"put " + std::string(1000, '[') , "nested too deeply"},
      {"put " + std::string(1000, '(') + "1", "nested too deeply"},
  };
  for (const auto& [script, message] : cases) {
    Window win;
    // A case may hold several lines parted by \n, such as the one that creates x before calling a
    // method on it.
    std::istringstream in(script);
    std::string line, error;
    try {
      while (std::getline(in, line)) win.w.Run(line);
    } catch (const xtrahost::ScriptError& e) {
      error = e.what();
    }
    // If nothing was thrown, error is still empty and the search finds nothing, so a script that
    // wrongly succeeds fails here.
    EXPECT_NE(error.find(message), std::string::npos) << script << " gave: " << error;
  }
}

// Lines are UTF-8 and Lingo strings are in the host's code page (Windows-1252):
// literals are converted on the way in, what the window shows on the way out.
TEST(MessageWindow, TextCrossesInTheHostsCodePage) {
  Window win;
  EXPECT_EQ(win.Run({"v = \"Z\u00FCrich \u20AC \u2013 \u00FF\"", "put v", "put [#k: v & \"!\"]"}),
            "-- \"Z\u00FCrich \u20AC \u2013 \u00FF\"\n-- [#k: \"Z\u00FCrich \u20AC \u2013 \u00FF!\"]\n");
  // Stored text has one byte for each character: the euro sign is 0x80 and the en dash 0x96 in
  // Windows-1252, though each takes three bytes in UTF-8.
  EXPECT_EQ(win.w.Variable("v").AsString(), "Z\xFCrich \x80 \x96 \xFF");
  // Through an Xtra and back.
  Window echo;
  EXPECT_EQ(echo.Run({"x = new(xtra \"TinyXtra\")", "put x.echo([\"K\u00F6ln\", #a])"}), "-- [\"K\u00F6ln\", #a]\n");

  Window bytes{};
  // This second window shares the host and stream of bytes but has its own variables and mode. It
  // is declared later, so it is destroyed before the host it refers to.
  xtrahost::MessageWindow raw(bytes.h, bytes.out, xtrahost::TextMode::Bytes);
  raw.Run("v = \"Z\xFCrich\"");
  raw.Run("w = \"Z\u00FCrich\"");
  raw.Run("put v");
  EXPECT_EQ(raw.Variable("v").AsString(), "Z\xFCrich");
  EXPECT_EQ(raw.Variable("w").AsString(), "Z\xC3\xBCrich");  // byte for byte, as written
  EXPECT_EQ(bytes.out.str(), "-- \"Z\xFCrich\"\n");
}

TEST(MessageWindow, TextTheCodePageCannotHoldIsAScriptError) {
  const std::pair<std::string, std::string> cases[] = {
      {"put \"Tokyo \u65E5\u672C\"", "the host's code page (Windows-1252) has no character \"\u65E5\" (U+65E5)"},
      {"x = \"\u0141\u00F3d\u017A\"", "has no character \"\u0141\" (U+0141)"},
      {"put \"\U0001F600\"", "has no character \"\U0001F600\" (U+1F600)"},
      {"put \"Z\xFCrich\"", "the line is not UTF-8 text"},
      {"put \"\xC3\"", "the line is not UTF-8 text"},
      {"put \"\xED\xA0\x80\"", "the line is not UTF-8 text"},  // a surrogate
      {"put 1 -- \xFC", "the line is not UTF-8 text"},
      {"put \u00E9t\u00E9", "unexpected character '\u00E9'"},
      // What the window says is UTF-8 too.
      {"put new(xtra \"Z\u00FCrich\")", "unknown Xtra \"Z\u00FCrich\""},
      {"put [1 \"\u00E9\"]", "expected ',' near \"\u00E9\""},
  };
  for (const auto& [line, message] : cases) {
    Window win;
    std::string error;
    try {
      win.w.Run(line);
    } catch (const xtrahost::ScriptError& e) {
      error = e.what();
    }
    EXPECT_NE(error.find(message), std::string::npos) << line << " gave: " << error;
    // The error has to come before any output. For the line with \xFC in its comment, this means
    // that the whole line is checked as UTF-8 before put prints the 1.
    EXPECT_EQ(win.out.str(), "") << line;
  }
  // A comment may hold any character.
  Window win;
  EXPECT_EQ(win.Run({"put 1 -- \u65E5\u672C"}), "-- 1\n");
}

TEST(MessageWindow, VariablesReleaseTheirInstancesWhenOverwritten) {
  Window win;
  // Counted after the Xtra is loaded, so that what loading itself keeps alive is not taken for a
  // leak.
  const size_t blocks = win.h.LiveBlocks(), values = win.h.LiveValues();
  win.Run({"x = new(xtra \"TinyXtra\")", "x = 0"});
  // Overwriting x must free the instance's memory at once, while the window still exists.
  EXPECT_EQ(win.h.LiveBlocks(), blocks);
  EXPECT_EQ(win.h.LiveValues(), values + 1);  // the integer in x
  EXPECT_TRUE(win.h.Faults().empty());
}

}  // namespace
