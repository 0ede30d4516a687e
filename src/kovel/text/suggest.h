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
