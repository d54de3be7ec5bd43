/*
 * Writes the bytes to a sibling temp file, then renames it over the target. A failure after
 * creation removes the temp file and leaves the target as it was.
 */
#include "atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "unique_fd.h"

namespace devsim {
namespace {

// Reads errno, so no call that can change it may come between the failure and this one.
[[noreturn]] void Throw(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

void WriteFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes) {
  // The pid keeps two processes writing the same path off each other's temp file.
  const std::string temp = path + ".tmp." + std::to_string(::getpid());
  {
    UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd.Valid()) Throw("cannot create " + temp);
    std::size_t done = 0;
    while (done < bytes.size()) {
      // A write may take only part of the data, so each turn resumes at done.
      const ssize_t n = ::write(fd.Get(), bytes.data() + done, bytes.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        // unlink can overwrite errno, and Throw must report the write's error.
        const int saved = errno;
        ::unlink(temp.c_str());
        errno = saved;
        Throw("cannot write " + temp);
      }
      done += static_cast<std::size_t>(n);
    }
  }
  // No fsync: readers are other processes on the same machine, and rename alone makes the
  // whole file appear at once for them.
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int saved = errno;
    ::unlink(temp.c_str());
    errno = saved;
    Throw("cannot rename " + temp + " to " + path);
  }
}

void WriteFileAtomically(const std::string& path, const std::string& text) {
  WriteFileAtomically(path,
                      std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace devsim
