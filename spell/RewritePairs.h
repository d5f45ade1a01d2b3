// Built-in letter rewrites (pattern to replacement) from which spelling
// suggestions are made; the table ends with a pair of two empty texts.
#pragma once

namespace spell {

struct RewritePair {
  const char* pattern;
  const char* replacement;
};

inline constexpr int kRewritePairCount = 390;

// kRewritePairCount pairs, then the terminating {"", ""}.
extern const RewritePair kRewritePairs[kRewritePairCount + 1];

} // namespace spell
