#pragma once

#include <algorithm>
#include <string>
#include <vector>

namespace testing_support {

// The English words left in a text once the names in it are taken out: runs of two Latin
// letters or more. Names that the system, the device or the operator gave (ports, device
// nodes, programs, groups, the system's own texts) are no words of the window's.
inline std::vector<std::string> englishWords(std::string text, std::vector<std::string> names) {
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const std::string& name : names) {
    if (name.empty()) continue;
    for (std::size_t at; (at = text.find(name)) != std::string::npos;)
      text.replace(at, name.size(), " ");
  }
  std::vector<std::string> words;
  std::string word;
  for (const char c : text + " ") {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
      word += c;
      continue;
    }
    if (word.size() >= 2) words.push_back(word);
    word.clear();
  }
  return words;
}

}  // namespace testing_support
