/*
 * Forwards a borrower's calls to the held line, except where a stored answer stands in. The first
 * write equal to the query moves that answer into a buffer and sends nothing. Reads empty the
 * buffer before they reach the line.
 */
#include "line/lent_line.h"

#include "probe/device_probe.h"

namespace line {

LentBackend::LentBackend(LineLender& lender, serial::PostToChainThread post, std::string answer)
    : lender_(lender), post_(std::move(post)), answer_(std::move(answer)) {}

bool LentBackend::open(const std::string&, std::function<void()> notification) {
  if (open_) return true;
  if (lender_.goneSeen()) return false;
  lender_.lend(std::move(notification));
  // Every borrower starts as after an open: a reply is taken once the line went quiet.
  lender_.line().setReception(serial::Reception::WholeReply);
  open_ = true;
  return true;
}

void LentBackend::close() {
  // The destructor closes again, when the lender may already hold the next borrower's
  // notification.
  if (!open_) return;
  open_ = false;
  answering_.clear();
  lender_.takeBack();
  lender_.line().setReception(serial::Reception::WholeReply);
}

std::optional<std::size_t> LentBackend::write(std::string_view bytes) {
  if (!open_) return std::nullopt;
  if (!answer_.empty() && bytes == probe::kQuery) {
    // Emptying the stored answer lets a second query reach the device.
    answering_ = std::exchange(answer_, {});
    // Capturing the lender, not this, keeps the posted call independent of this backend's
    // lifetime.
    LineLender& lender = lender_;
    post_([&lender] { lender.notify(); });
    return bytes.size();
  }
  return lender_.line().write(bytes);
}

void LentBackend::setReception(serial::Reception reception) {
  if (open_) lender_.line().setReception(reception);
}

void LentBackend::discardInput() {
  answering_.clear();
  lender_.line().discardInput();
}

std::size_t LentBackend::bytesWaiting() {
  if (!answering_.empty()) return answering_.size();
  return lender_.line().bytesWaiting();
}

std::optional<std::string> LentBackend::read(std::size_t count) {
  if (!answering_.empty()) return std::exchange(answering_, {});
  return lender_.line().read(count);
}

bool LentBackend::lineGone() const {
  // An unread answer hides a hang-up until it is read; once seen, later opens fail.
  if (!answering_.empty()) return false;
  const bool gone = lender_.line().lineGone();
  if (gone) lender_.sawGone();
  return gone;
}

bool LentBackend::replyCut() const {
  return answering_.empty() && lender_.line().replyCut();
}

}  // namespace line
