#include "json_line.h"

#include <gtest/gtest.h>

#include <cctype>

#include "support/temp_dir.h"

namespace cli_tests {

namespace {

class Reader {
 public:
  explicit Reader(const std::string& text) : s_(text) {}

  bool atEnd() const { return i_ == s_.size(); }

  void space() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t')) ++i_;
  }

  bool take(char c) {
    space();
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }

  // A string; its text with simple escapes undone (\uXXXX kept as written).
  std::optional<std::string> string() {
    if (!take('"')) return std::nullopt;
    std::string out;
    while (i_ < s_.size()) {
      const auto c = static_cast<unsigned char>(s_[i_++]);
      if (c == '"') return out;
      if (c < 0x20) return std::nullopt;
      if (c == '\\') {
        if (i_ >= s_.size()) return std::nullopt;
        const char e = s_[i_++];
        if (e == 'u') {
          if (i_ + 4 > s_.size()) return std::nullopt;
          for (int k = 0; k < 4; ++k) {
            if (!std::isxdigit(static_cast<unsigned char>(s_[i_ + k]))) return std::nullopt;
          }
          out += "\\u" + s_.substr(i_, 4);
          i_ += 4;
        } else {
          const std::string from = "\"\\/bfnrt", to = "\"\\/\b\f\n\r\t";
          const auto at = from.find(e);
          if (at == std::string::npos) return std::nullopt;
          out += to[at];
        }
        continue;
      }
      int more = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
      if (more < 0) return std::nullopt;
      out += static_cast<char>(c);
      for (; more > 0; --more) {
        if (i_ >= s_.size() || (static_cast<unsigned char>(s_[i_]) >> 6) != 2) return std::nullopt;
        out += s_[i_++];
      }
    }
    return std::nullopt;
  }

  // Any value; its text as written (a string unquoted).
  std::optional<std::string> value(int depth = 0) {
    space();
    if (i_ >= s_.size() || depth > 16) return std::nullopt;
    const std::size_t from = i_;
    const char c = s_[i_];
    if (c == '"') return string();
    if (c == '{' || c == '[') {
      const bool object = c == '{';
      ++i_;
      if (take(object ? '}' : ']')) return s_.substr(from, i_ - from);
      do {
        if (object && (!string() || !take(':'))) return std::nullopt;
        if (!value(depth + 1)) return std::nullopt;
      } while (take(','));
      if (!take(object ? '}' : ']')) return std::nullopt;
      return s_.substr(from, i_ - from);
    }
    for (const char* literal : {"true", "false", "null"}) {
      if (s_.compare(i_, std::string(literal).size(), literal) == 0) {
        i_ += std::string(literal).size();
        return std::string(literal);
      }
    }
    if (c == '-') ++i_;
    const std::size_t digits = i_;
    while (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_]))) ++i_;
    if (i_ == digits) return std::nullopt;
    if (i_ < s_.size() && s_[i_] == '.') {
      const std::size_t fraction = ++i_;
      while (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_]))) ++i_;
      if (i_ == fraction) return std::nullopt;
    }
    return s_.substr(from, i_ - from);
  }

 private:
  const std::string& s_;
  std::size_t i_ = 0;
};

}  // namespace

std::optional<std::map<std::string, std::string>> parseJsonObject(const std::string& line) {
  Reader r(line);
  std::map<std::string, std::string> members;
  if (!r.take('{')) return std::nullopt;
  if (!r.take('}')) {
    do {
      const auto key = r.string();
      if (!key || !r.take(':')) return std::nullopt;
      const auto value = r.value();
      if (!value || !members.emplace(*key, *value).second) return std::nullopt;
    } while (r.take(','));
    if (!r.take('}')) return std::nullopt;
  }
  r.space();
  if (!r.atEnd()) return std::nullopt;
  return members;
}

std::vector<std::map<std::string, std::string>> logRecords(const std::string& path) {
  std::vector<std::map<std::string, std::string>> out;
  const std::string text = integration::readFile(path);
  for (std::size_t at = 0, end; at < text.size(); at = end + 1) {
    end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    const auto parsed = parseJsonObject(line);
    EXPECT_TRUE(parsed) << "not a whole JSON object: " << line;
    if (parsed) out.push_back(*parsed);
  }
  return out;
}

}  // namespace cli_tests
