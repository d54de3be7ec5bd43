#include "line/heard_answer.h"

#include <algorithm>
#include <cctype>

namespace line {

namespace {

constexpr char kWord[] = "quorvandell";

bool lineNoise(unsigned char c) {
  return c < 0x20 || c == 0x7F || c == 0xFF;
}

bool asciiAlnum(unsigned char c) {
  return c < 0x80 && std::isalnum(c) != 0;
}

char lower(char c) {
  return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

std::size_t findWord(const std::string& bytes) {
  const std::string word(kWord);
  const auto it = std::search(bytes.begin(), bytes.end(), word.begin(), word.end(),
                              [](char a, char b) { return lower(a) == b; });
  return it == bytes.end() ? std::string::npos : static_cast<std::size_t>(it - bytes.begin());
}

// The next space-separated word from `at`, moving `at` past it.
std::string nextWord(const std::string& s, std::size_t& at) {
  if (at >= s.size()) return {};
  const std::size_t space = s.find(' ', at);
  const std::size_t end = space == std::string::npos ? s.size() : space;
  std::string w = s.substr(at, end - at);
  at = space == std::string::npos ? s.size() : space + 1;
  return w;
}

}  // namespace

std::string meantWord(const std::string& word) {
  std::string w = word;
  const auto control = std::find_if(w.begin(), w.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) == 0x7F;
  });
  w.erase(control, w.end());
  while (!w.empty() && !asciiAlnum(static_cast<unsigned char>(w.back()))) w.pop_back();
  return w;
}

bool namesVersion(const std::string& received, const std::string& version) {
  return meantWord(received) == meantWord(version);
}

HeardAnswer readAnswer(const std::string& bytes, bool cut) {
  HeardAnswer a;
  const auto meaningful =
      static_cast<std::size_t>(std::count_if(bytes.begin(), bytes.end(), [](char c) {
        return !lineNoise(static_cast<unsigned char>(c));
      }));
  if (meaningful < kMeaningfulBytes) return a;
  a.kind = HeardAnswer::Kind::Other;
  if (cut) return a;
  const std::size_t start = findWord(bytes);
  if (start == std::string::npos) return a;
  a.fromWord = bytes.substr(start);
  std::size_t at = 0;
  nextWord(a.fromWord, at);  // the identification word itself
  a.received.designation = nextWord(a.fromWord, at);
  a.received.version = nextWord(a.fromWord, at);
  a.meant = {meantWord(a.received.designation), meantWord(a.received.version)};
  // The word alone, or without a version (an answer cut at a space looks so): nobody named a
  // device, and a running device is not written on a guess.
  if (a.meant.designation.empty() || a.meant.version.empty()) return a;
  a.kind = HeardAnswer::Kind::Ours;
  return a;
}

}  // namespace line
