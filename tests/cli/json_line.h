#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace cli_tests {

// A whole JSON object on one line, checked against the JSON grammar (strings with their
// escapes and valid UTF-8, numbers, literals, nested objects and arrays): its top-level members
// with their values as written (strings unquoted and unescaped for plain ASCII). Empty when the
// line is not exactly one valid object, as a torn record would not be.
std::optional<std::map<std::string, std::string>> parseJsonObject(const std::string& line);

// Every record of a production log, each checked to be one whole JSON object (a test fails on
// one that is not, and it is left out).
std::vector<std::map<std::string, std::string>> logRecords(const std::string& path);

}  // namespace cli_tests
