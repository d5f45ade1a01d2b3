// The curve files' XML reader: loading, the recursive step over elements,
// and the error snippet.
#include "XMLReader.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace kavBezier {
namespace {

constexpr const char* kWhite = " \t\r\n\v\f";

std::string Trim(const std::string& s) {
  const size_t first = s.find_first_not_of(kWhite);
  if (first == std::string::npos) return {};
  const size_t last = s.find_last_not_of(kWhite);
  return s.substr(first, last - first + 1);
}

bool IsXMLWord(const std::string& s, size_t at) {
  if (at + 3 > s.size()) return false;
  return (s[at] | 0x20) == 'x' && (s[at + 1] | 0x20) == 'm' && (s[at + 2] | 0x20) == 'l';
}

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

}  // namespace

const kavXMLNode* kavXMLElement::Child(size_t index) const {
  return index < children_.size() ? children_[index].get() : nullptr;
}

const std::string& kavXMLElement::Text() const {
  static const std::string empty;
  return empty;
}

void kavXMLDocument::Fail(kavEXMLException code, size_t where) {
  pos_ = where;
  throw code;
}

void kavXMLDocument::Load(const std::string& path) {
  // Only plain files: a pipe would block the host, a device might never end.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) Fail(kavXMLCannotOpen, 0);
  const uintmax_t size = std::filesystem::file_size(path, ec);
  if (!ec && size > kMaxXMLFile) Fail(kavXMLTooLarge, 0);
  std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "r"));
  if (!file) Fail(kavXMLCannotOpen, 0);
  text_.clear();
  char line[2048];
  // A line longer than the buffer arrives in pieces, each trimmed alone.
  bool first = true;
  while (std::fgets(line, sizeof line, file.get())) {
    std::string piece(line, std::strlen(line));
    // A byte-order mark, as editors save UTF-8, is no text of the file.
    if (first && piece.compare(0, 3, "\xEF\xBB\xBF") == 0) piece.erase(0, 3);
    first = false;
    piece = Trim(piece);
    if (text_.size() + piece.size() > kMaxXMLText) Fail(kavXMLTooLarge, 0);
    text_ += piece;
  }
  if (std::ferror(file.get())) Fail(kavXMLCannotOpen, 0);
  file.reset();
  Parse();
}

void kavXMLDocument::Parse(const char* text) {
  if (text && *text) {
    const size_t n = std::strlen(text);
    if (n > kMaxXMLText) Fail(kavXMLTooLarge, 0);
    text_.assign(text, n);
  }
  if (text_.empty()) Fail(kavXMLEmpty, 0);
  pos_ = 0;
  while (pos_ < text_.size()) Step(*this, 0);
  if (ChildCount() > 1) Fail(kavXMLSeveralTopNodes, text_.size());
}

const kavXMLNode& kavXMLDocument::Top() const {
  const kavXMLNode* top = Child(0);
  if (!top) throw kavXMLEmpty;
  return *top;
}

bool kavXMLDocument::Step(kavXMLElement& parent, int depth) {
  const size_t end = text_.size();
  if (pos_ >= end) Fail(kavXMLUnexpectedEnd, end);
  const size_t lt = text_.find('<', pos_ + 1);
  const size_t gt = text_.find('>', pos_ + 1);
  const size_t start = pos_;

  if (text_[start] != '<') {
    if (lt == std::string::npos) Fail(kavXMLTextWithoutTag, start);
    if (gt != std::string::npos && gt < lt) Fail(kavXMLGreaterInText, gt);
    std::string text = Trim(text_.substr(start, lt - start));
    if (!text.empty()) parent.Add(std::make_unique<kavXMLText>(std::move(text)));
    pos_ = lt;
    return true;
  }

  if (text_.compare(start + 1, 1, "?") == 0) {
    const size_t close = text_.find("?>", start + 1);
    if (close == std::string::npos) Fail(kavXMLOpenInstruction, start);
    if (IsXMLWord(text_, start + 2) && start != 0) Fail(kavXMLLateDeclaration, start);
    pos_ = close + 2;
    return true;
  }

  if (text_.compare(start + 1, 3, "!--") == 0) {
    if (gt == std::string::npos) Fail(kavXMLOpenComment, start);
    if (lt != std::string::npos && lt < gt) Fail(kavXMLLessInComment, lt);
    // gt lies at least four past the "<" here, so gt - 2 stays inside the comment.
    if (text_.compare(gt - 2, 2, "--") != 0) Fail(kavXMLBadCommentEnd, gt - 2);
    pos_ = gt + 1;
    return true;
  }

  if (gt == std::string::npos) Fail(kavXMLOpenTag, start);
  if (lt != std::string::npos && lt < gt) Fail(kavXMLLessInTag, lt);
  std::string tag = Trim(text_.substr(start + 1, gt - start - 1));
  if (tag.empty()) {
    pos_ = start;
    throw kavXMLEmptyTag();
  }
  pos_ = gt + 1;

  if (tag[0] == '/') {
    // Compared exactly and untrimmed after the "/": "</ a>" does not close a.
    if (tag.compare(1, std::string::npos, parent.Name()) != 0) Fail(kavXMLWrongClosingTag, start);
    return false;
  }

  // Attributes and a trailing "/" stay part of the name.
  if (depth >= kMaxXMLDepth) Fail(kavXMLTooDeep, start);
  auto element = std::make_unique<kavXMLElement>(std::move(tag));
  while (Step(*element, depth + 1)) {
  }
  parent.Add(std::move(element));
  return true;
}

std::string kavXMLDocument::Snippet(size_t before, size_t length) {
  if (!text_.empty() && pos_ != 0) {
    text_.insert(pos_ < text_.size() ? pos_ : text_.size(), "**ERROR**");
    const size_t from = pos_ > before ? pos_ - before : 0;
    snippet_ = text_.substr(from, length);
  }
  return snippet_;
}

}  // namespace kavBezier
