/*
 * Asks a device to name itself and turns each reply chunk into a found or a not-found event.
 * doPortOpened sends the query; the answer returns through doReply, or through doReplyCut when the
 * link cut it, and both clear words_ before they judge. The rule itself sits in identification and
 * splitWords, which hold no state and so can be called without a probe.
 */
#include "probe/device_probe.h"

#include "elements/ascii.h"
#include "elements/cp1251.h"

namespace probe {

using elements::Value;

namespace {

constexpr char kIdentificationWord[] = "quorvandell";

}  // namespace

const std::string& DeviceProbe::notFoundText() {
  static const std::string text = elements::cp1251::fromUtf8("На этом порту устройств не найдено.");
  return text;
}

const std::string& DeviceProbe::statusFormat() {
  static const std::string text =
      elements::cp1251::fromUtf8("Устройство: %1   Текущая версия ПО: %2");
  return text;
}

DeviceProbe::DeviceProbe() = default;

// Each pass cuts up to the next space and drops that one space, so "A  B C D" gives "A", "" and
// "B". Words that are not reached stay empty.
std::array<std::string, 3> splitWords(const std::string& chunk) {
  std::array<std::string, 3> words;
  std::string rest = chunk;
  bool nothingLeft = false;
  for (std::string& word : words) {
    if (nothingLeft) break;
    const auto space = rest.find(' ');
    if (space == std::string::npos) {
      word = rest;
      nothingLeft = true;
    } else {
      word = rest.substr(0, space);
      rest.erase(0, space + 1);
    }
  }
  return words;
}

// One pass over the format alone: a "%2" inside v1 is copied, not replaced. Any other '%', also
// one at the end, stays as it is.
std::string formatStatus(const std::string& format, const std::string& v1, const std::string& v2) {
  std::string out;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size() &&
        (format[i + 1] == '1' || format[i + 1] == '2')) {
      out += format[i + 1] == '1' ? v1 : v2;
      ++i;
    } else {
      out += format[i];
    }
  }
  return out;
}

void DeviceProbe::doPortOpened(const Value& portNumber) {
  if (portNumber.isInteger() && portNumber.asInteger() == 0) {
    notFound(Value());
    return;
  }
  onSend(Value::string(std::string(kQuery)));
}

void DeviceProbe::doPortChosen(const Value& v) {
  onOpenPort(v);
}

std::optional<Identification> identification(const std::string& chunk) {
  // One word alone is no identification, even the identification word.
  if (chunk.find(' ') == std::string::npos) return std::nullopt;
  const auto words = splitWords(chunk);
  if (!elements::ascii::equalIgnoringCase(words[0], kIdentificationWord)) return std::nullopt;
  return Identification{words[0], words[1], words[2]};
}

void DeviceProbe::doReply(const Value& chunk) {
  words_ = {};
  const std::string s = chunk.text();
  const std::optional<Identification> found = identification(s);
  if (!found) {
    // Why: the whole chunk when it has no space, otherwise its first word.
    const bool oneWord = s.find(' ') == std::string::npos;
    // For a chunk without a space words_ stays empty; the chunk travels only in the event.
    if (!oneWord) words_ = splitWords(s);
    notFound(Value::string(oneWord ? s : words_[0]));
    return;
  }
  words_ = {found->word, found->designation, found->version};
  onStatus(Value::string(formatStatus(statusFormat(), words_[1], words_[2])));
  // Replies go to the writer from now on; the probe is not asked again in this run.
  mode_ = 1;
  // Fired last, so that its handlers find words_ filled and Mode() at 1.
  onFound(Value::string(words_[0]));
}

void DeviceProbe::doReplyCut(const Value& chunk) {
  words_ = {};
  const std::string s = chunk.text();
  const bool oneWord = s.find(' ') == std::string::npos;
  notFound(Value::string(oneWord ? s : splitWords(s)[0]));
}

void DeviceProbe::notFound(const Value& why) {
  onNotFound(why);
  onStatus(Value::string(notFoundText()));
}

}  // namespace probe
