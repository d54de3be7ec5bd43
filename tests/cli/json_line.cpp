#include "json_line.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>

#include "support/temp_dir.h"

namespace cli_tests {

std::optional<std::map<std::string, std::string>> parseJsonObject(const std::string& line) {
  using Json = nlohmann::ordered_json;
  // A record that names a member twice is no record: a reader would take either value.
  std::set<std::string> topKeys;
  bool twice = false;
  const Json::parser_callback_t noteKeys = [&](int depth, Json::parse_event_t event, Json& key) {
    if (event == Json::parse_event_t::key && depth == 1 &&
        !topKeys.insert(key.get<std::string>()).second)
      twice = true;
    return true;
  };
  const Json parsed = Json::parse(line, noteKeys, /*allow_exceptions=*/false);
  // A line is one record: a newline inside it would be two.
  if (parsed.is_discarded() || !parsed.is_object() || twice || line.find('\n') != std::string::npos)
    return std::nullopt;
  std::map<std::string, std::string> members;
  for (const auto& [key, value] : parsed.items()) {
    members.emplace(key, value.is_string() ? value.get<std::string>() : value.dump());
  }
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
