// The small XML reader behind the curve files: elements, text, comments and a
// leading declaration, nothing else; faults are thrown as numbered codes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace kavBezier {

// Reader faults, thrown by value. The last two guard against outside input
// that would otherwise exhaust the stack or memory.
enum kavEXMLException : int32_t {
  kavXMLCannotOpen = 1001,        // the file cannot be opened or read, or is no plain file
  kavXMLEmpty = 1002,             // the document text is empty (or has no top node)
  kavXMLUnexpectedEnd = 1003,     // the text ends where a further node is needed
  kavXMLTextWithoutTag = 1004,    // text is not followed by any "<"
  kavXMLGreaterInText = 1005,     // a ">" stands in text before the next "<"
  kavXMLOpenInstruction = 1006,   // a "<?" without its "?>"
  kavXMLLateDeclaration = 1007,   // an XML declaration that does not start the document
  kavXMLOpenComment = 1008,       // a comment without any ">" after it
  kavXMLLessInComment = 1009,     // a "<" inside a comment
  kavXMLBadCommentEnd = 1010,     // a comment whose ">" is not preceded by "--"
  kavXMLOpenTag = 1011,           // a tag without its ">"
  kavXMLWrongClosingTag = 1012,   // a closing tag that does not match the open element
  kavXMLLessInTag = 1013,         // a "<" inside a tag
  kavXMLSeveralTopNodes = 1014,   // more than one node at the top level
  kavXMLTooDeep = 1015,           // elements nested deeper than kMaxXMLDepth
  kavXMLTooLarge = 1016,          // document text or file beyond kMaxXMLText or kMaxXMLFile
};

inline constexpr int kMaxXMLDepth = 256;
inline constexpr size_t kMaxXMLText = size_t{8} << 20;
// Files are read whole only up to this size, white space included.
inline constexpr uintmax_t kMaxXMLFile = uintmax_t{64} << 20;

// A tag with nothing between its brackets. It is not one of the reader's
// codes: the Lingo methods report it as an unexpected failure.
class kavXMLEmptyTag : public std::runtime_error {
 public:
  kavXMLEmptyTag() : std::runtime_error("empty tag") {}
};

enum kavXMLNodeKind : int32_t { kavXMLRootNode = 1, kavXMLElementNode = 2, kavXMLTextNode = 3 };

class kavXMLNode {
 public:
  virtual ~kavXMLNode() = default;
  // The child at index (from 0), or null when there is none.
  virtual const kavXMLNode* Child(size_t index) const = 0;
  virtual kavXMLNodeKind Kind() const = 0;
  virtual size_t ChildCount() const = 0;
  virtual size_t TextLength() const = 0;
  virtual const std::string& Text() const = 0;
};

class kavXMLText final : public kavXMLNode {
 public:
  explicit kavXMLText(std::string text) : text_(std::move(text)) {}
  const kavXMLNode* Child(size_t) const override { return nullptr; }
  kavXMLNodeKind Kind() const override { return kavXMLTextNode; }
  size_t ChildCount() const override { return 0; }
  size_t TextLength() const override { return text_.size(); }
  const std::string& Text() const override { return text_; }

 private:
  std::string text_;
};

class kavXMLElement : public kavXMLNode {
 public:
  explicit kavXMLElement(std::string name) : name_(std::move(name)) {}
  const kavXMLNode* Child(size_t index) const override;
  kavXMLNodeKind Kind() const override { return kavXMLElementNode; }
  size_t ChildCount() const override { return children_.size(); }
  size_t TextLength() const override { return 0; }
  const std::string& Text() const override;

  const std::string& Name() const { return name_; }
  void Add(std::unique_ptr<kavXMLNode> child) { children_.push_back(std::move(child)); }

 private:
  std::string name_;
  std::vector<std::unique_ptr<kavXMLNode>> children_;
};

// The document root "__root": the joined document text, the parse position
// and the snippet of the last fault.
class kavXMLDocument final : public kavXMLElement {
 public:
  kavXMLDocument() : kavXMLElement("__root") {}
  kavXMLNodeKind Kind() const override { return kavXMLRootNode; }

  // Reads the file line by line (each line trimmed, joined with nothing
  // between) and parses it.
  void Load(const std::string& path);
  // Parses the given text; null or empty parses the text already loaded.
  void Parse(const char* text = nullptr);
  // The fault's surroundings with "**ERROR**" marked in; see the source.
  std::string Snippet(size_t before, size_t length);
  // The document's top node; kavXMLEmpty when there is none.
  const kavXMLNode& Top() const;

  const std::string& DocumentText() const { return text_; }
  size_t Position() const { return pos_; }

 private:
  bool Step(kavXMLElement& parent, int depth);
  [[noreturn]] void Fail(kavEXMLException code, size_t where);

  std::string text_;
  size_t pos_ = 0;
  std::string snippet_;
};

}  // namespace kavBezier
