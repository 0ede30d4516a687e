// What a mistyped word most likely meant.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The candidate a mistyped `word` most likely meant: the one it begins, or
// the one a slip of a key or two away from it; nothing when none is close
// or two are equally close.
std::optional<std::string> closest_word(std::string_view word,
                                        const std::vector<std::string>& candidates);

// Up to `most` candidates nearest a mistyped `word`, nearest first (of
// equals, in their order): those that begin with it, or within a slip of a
// key for every three of its characters, and at least one.
std::vector<std::string> nearest_words(std::string_view word, const std::vector<std::string>& candidates,
                                       std::size_t most);
