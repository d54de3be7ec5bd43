/*
 * Renders a Report as a flat JSON object, one member to a line. ToJson goes through the fields in
 * a fixed order, and small overloads first turn each value into JSON text, so the code that joins
 * the lines handles just names and finished strings. Absent optionals become null, which keeps
 * each key in the output whatever happened in the run.
 */
#include "report.h"

#include <cstdio>
#include <string_view>

namespace devsim {
namespace {

// Three decimals keep whole nanoseconds in the microsecond fields: a gap of 1234 ns is held as
// 1.234 and printed in full.
std::string Number(const std::optional<double>& v) {
  if (!v) return "null";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3f", *v);
  return buf;
}

std::string Index(const std::optional<std::uint32_t>& v) {
  return v ? std::to_string(*v) : "null";
}

std::string Bool(bool v) {
  return v ? "true" : "false";
}

// Escapes more than JSON needs: a comma or brace inside a string would end the value for a
// reader that takes the report for a flat object and splits it at those, as the tests' does.
std::string Text(std::string_view bytes) {
  std::string s = "\"";
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b >= 0x7F || c == '"' || c == '\\' || c == ',' || c == '{' || c == '}') {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", b);
      s += buf;
    } else {
      s += c;
    }
  }
  return s + "\"";
}

std::string Text(const std::optional<std::string>& v) {
  // The explicit string_view picks the escaping overload; a bare std::string converts to either
  // parameter type and would be ambiguous.
  return v ? Text(std::string_view(*v)) : "null";
}

// An empty vector gives an empty JSON string, which stays distinct from the null of no value.
std::string Text(const std::optional<std::vector<std::uint8_t>>& v) {
  if (!v) return "null";
  return Text(std::string_view(reinterpret_cast<const char*>(v->data()), v->size()));
}

}  // namespace

std::string ToJson(const Report& r) {
  std::string s = "{\n";
  auto field = [&s](const char* name, const std::string& value, bool last = false) {
    s += "  \"";
    s += name;
    s += "\": ";
    s += value;
    s += last ? "\n" : ",\n";
  };
  field("queries", std::to_string(r.queries));
  field("queries_after_pusk", std::to_string(r.queries_after_pusk));
  field("bytes_received", std::to_string(r.bytes_received));
  field("blocks_received", std::to_string(r.blocks_received));
  field("blocks_answered", std::to_string(r.blocks_answered));
  field("final_sent", Bool(r.final_sent));
  field("final_at_block", Index(r.final_at_block));
  field("pusk_seen", Bool(r.pusk_seen));
  field("bytes_after_pusk", std::to_string(r.bytes_after_pusk));
  field("data_after_pusk", std::to_string(r.data_after_pusk));
  field("queries_in_image", std::to_string(r.queries_in_image));
  field("noise_bytes", std::to_string(r.noise_bytes));
  field("ignored_bytes", std::to_string(r.ignored_bytes));
  field("stray_bytes", std::to_string(r.stray_bytes));
  field("bytes_after_image", std::to_string(r.bytes_after_image));
  field("image_crc", std::to_string(r.image_crc));
  field("hung_up", Bool(r.hung_up));
  field("stalled", Bool(r.stalled));
  field("dropped_writes", std::to_string(r.dropped_writes));
  field("restarts", std::to_string(r.restarts));
  field("first_byte_ms", Number(r.first_byte_ms));
  field("final_ms", Number(r.final_ms));
  field("pusk_ms", Number(r.pusk_ms));
  field("reply_to_next_block_us", Number(r.reply_to_next_block_us));
  field("reply_to_next_block_max_us", Number(r.reply_to_next_block_max_us));
  field("reply_to_next_block_samples", std::to_string(r.reply_to_next_block_samples));
  field("device", Index(r.device));
  field("identification", Text(r.identification));
  field("after_pusk_identification", Text(r.after_pusk_identification));
  field("present", Bool(r.present));
  field("connected_ms", Number(r.connected_ms));
  field("removed_ms", Number(r.removed_ms));
  field("bytes_while_booting", std::to_string(r.bytes_while_booting));
  field("bytes_while_absent", std::to_string(r.bytes_while_absent));
  field("queries_while_absent", std::to_string(r.queries_while_absent));
  field("image_file", Text(r.image_file));
  field("devices", std::to_string(r.devices));
  field("absent_bytes", std::to_string(r.absent_bytes));
  field("absent_queries", std::to_string(r.absent_queries));
  // The last member passes true, since a comma before the closing brace is not valid JSON. A field
  // added below this one has to take the flag over.
  field("port_hangups", std::to_string(r.port_hangups), true);
  s += "}\n";
  return s;
}

}  // namespace devsim
