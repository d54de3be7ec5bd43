#pragma once

#include <string>

namespace devsim {

// A symbolic link DIR/NAME -> target that names the port the way the updater lists ports.
// Removed on destruction, unless someone else has replaced it meanwhile.
class PublishedLink {
 public:
  PublishedLink() = default;
  // Creates DIR if needed and swaps the link in atomically. Throws std::system_error.
  PublishedLink(const std::string& dir, const std::string& name, const std::string& target);
  PublishedLink(const PublishedLink&) = delete;
  PublishedLink& operator=(const PublishedLink&) = delete;
  PublishedLink(PublishedLink&& other) noexcept;
  PublishedLink& operator=(PublishedLink&& other) noexcept;
  ~PublishedLink() { Remove(); }

  void Remove();

 private:
  std::string path_;
  std::string target_;
};

}  // namespace devsim
