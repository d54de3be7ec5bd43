// Times the whole operator's road in memory: ports listed, device identified, 508 blocks
// written and accepted, "PUSK", success. The core must never be what a 34-second transfer
// waits for.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "fake_window.h"
#include "firmware/firmware_image.h"
#include "scripted_device.h"

namespace {

double oneRoadSeconds() {
  testing_support::FakeWindow w(firmware::image());
  testing_support::ScriptedDevice device(w.line);
  w.line.ports = {"COM7"};
  w.line.openable = {"COM7"};
  const auto t0 = std::chrono::steady_clock::now();
  w.scheme->start();
  w.scheme->portEntryChosen("COM7");
  device.answerAll(w.line);
  w.scheme->writeClicked();
  while (!device.outbox.empty()) device.answerAll(w.line);
  const auto t1 = std::chrono::steady_clock::now();
  if (!w.successLabel.visible || device.afterFinal != "PUSK") {
    std::fprintf(stderr, "the road did not end in success\n");
    std::exit(1);
  }
  return std::chrono::duration<double>(t1 - t0).count();
}

}  // namespace

int main() {
  std::vector<double> runs;
  for (int i = 0; i < 15; ++i) runs.push_back(oneRoadSeconds());
  std::sort(runs.begin(), runs.end());
  const double median = runs[runs.size() / 2];
  std::printf("in-memory road: min %.2f ms, median %.2f ms, max %.2f ms; %.1f ns per image byte\n",
              runs.front() * 1e3, median * 1e3, runs.back() * 1e3,
              median * 1e9 / static_cast<double>(firmware::kImageSize));
  return 0;
}
