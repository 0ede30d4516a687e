// Items joined into one text, as lists read in kovel's outputs.
#pragma once

#include <string>
#include <vector>

// The items, each as `show` writes it, separated by `separator`.
template <typename Item, typename Show>
std::string join(const std::vector<Item>& items, const std::string& separator, Show show) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); i++) {
    if (i > 0) out += separator;
    out += show(items[i]);
  }
  return out;
}

// The texts separated by `separator`.
inline std::string join(const std::vector<std::string>& items, const std::string& separator = ", ") {
  return join(items, separator, [](const std::string& item) -> const std::string& { return item; });
}
