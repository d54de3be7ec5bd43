// Line days in bulk, or one day replayed with its trace.
//   line_days [--days N] [--from SEED] [--threads T] [--answer-within S] [--slowest S]
//     --slowest: the longest a board of the line takes to answer (3.5 s)
//     --answer-within: the patience every line declares (otherwise 4 s, and one line in ten
//       declares its boards faster than they are: --fast-lines P sets that share)
//     --station: through the station with a simulated held line and log
//   line_days --seed SEED --trace
//   line_days --burden [--days N]: the operator's actions per 1,000 boards for each kind of line
//     (what new firmware names, a fast or patient operator, a plugged adapter or native USB)
//   --firmware new|old|nothing, --operator fast|patient|leaver, --fixture adapter|native-usb:
//     one kind of line
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "line_day.h"

namespace {

// Running sums over many line days. Each worker thread fills one of its own with add(), and
// merge() then joins them into the final one, so a new counter has to be added in both methods.
struct Totals {
  long days = 0, boards = 0, needing = 0, updated = 0, failed = 0, halted = 0, writes = 0,
       rewrites = 0;
  long harmed = 0, missed = 0, overAndOver = 0, falseRecords = 0, missingRecords = 0, lookAlike = 0,
       badDays = 0, haltsWithoutCause = 0, unendedStops = 0, slowFinds = 0, operatorActions = 0,
       tookQuestions = 0;
  std::map<std::string, long> haltCauses;
  // Every single sample in seconds, not a sum, because the percentiles need them all; it grows
  // with the number of boards.
  std::vector<double> connect;
  std::vector<std::uint64_t> badSeeds;

  void merge(const Totals& o);
  void add(const linedays::DayReport& r) {
    ++days;
    boards += r.boards;
    needing += r.needingImage;
    updated += r.updated;
    failed += r.failedOnRecord;
    halted += r.haltedOnScreen;
    writes += r.writes;
    rewrites += r.rewrites;
    harmed += r.harmed;
    missed += r.missedInSilence;
    overAndOver += r.writtenOverAndOver;
    falseRecords += r.falseRecords;
    missingRecords += r.missingRecords;
    lookAlike += r.lookAlikeConfirmations;
    haltsWithoutCause += r.haltsWithoutCause;
    unendedStops += r.unendedStops;
    slowFinds += r.slowFinds;
    operatorActions += r.operatorActions;
    tookQuestions += r.tookQuestionsAsImage;
    for (const auto& [why, n] : r.haltCauses) haltCauses[why] += n;
    connect.insert(connect.end(), r.connectToFirstBlock.begin(), r.connectToFirstBlock.end());
    // A bad day is always counted, but its seed is kept just for the first 20, which bounds the
    // list of days to replay when something breaks on a large scale.
    if (!r.good()) {
      ++badDays;
      if (badSeeds.size() < 20) badSeeds.push_back(r.seed);
    }
  }
};

// The limit of 20 seeds holds for each side, not for the sum: four workers with 20 bad seeds each
// leave 80 in the total.
void Totals::merge(const Totals& o) {
  days += o.days, boards += o.boards, needing += o.needing, updated += o.updated;
  failed += o.failed, halted += o.halted, writes += o.writes, rewrites += o.rewrites;
  harmed += o.harmed, missed += o.missed, overAndOver += o.overAndOver;
  falseRecords += o.falseRecords, missingRecords += o.missingRecords;
  lookAlike += o.lookAlike, badDays += o.badDays;
  haltsWithoutCause += o.haltsWithoutCause, unendedStops += o.unendedStops;
  slowFinds += o.slowFinds, operatorActions += o.operatorActions;
  tookQuestions += o.tookQuestions;
  for (const auto& [why, n] : o.haltCauses) haltCauses[why] += n;
  connect.insert(connect.end(), o.connect.begin(), o.connect.end());
  badSeeds.insert(badSeeds.end(), o.badSeeds.begin(), o.badSeeds.end());
}

// Takes the sample at rank p of the sorted order without sorting fully, and without interpolating
// between neighbours. It reorders v, which is why v is not const. No samples give 0.
double percentile(std::vector<double>& v, double p) {
  if (v.empty()) return 0;
  // The fraction is cut off: for 200 samples, p = 0.5 gives 99.5 and so index 99, p = 0.99 gives
  // 197.01 and so 197, and p = 1 gives the last, 199. The check above keeps size() - 1 from
  // wrapping round on an empty vector.
  const auto k = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1));
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
  return v[k];
}

// A rate that can be compared between runs of different size: 3 out of 2,000,000 gives 1.5. A run
// without boards gives 0 instead of dividing by zero.
double perMillion(long n, long of) {
  return of == 0 ? 0 : 1e6 * static_cast<double>(n) / static_cast<double>(of);
}

// Spreads the days over a pool of threads. Day i has the seed from + i whichever thread takes it,
// so the set of days does not depend on the number of threads; the order of the samples and bad
// seeds in the result does.
Totals runDays(long days, std::uint64_t from, unsigned threads,
               const linedays::DayOptions& options) {
  Totals total;
  std::mutex mutex;
  std::atomic<long> next{0};
  std::vector<std::thread> pool;
  for (unsigned k = 0; k < threads; ++k) {
    pool.emplace_back([&] {
      Totals mine;
      // The shared counter hands out each index once, and a thread that drew a long day simply
      // takes fewer. Every thread draws one index past the end before it stops, so 100 days on 8
      // threads leave the counter at 108.
      for (long i; (i = next++) < days;) {
        mine.add(linedays::runDay(from + static_cast<std::uint64_t>(i), options));
      }
      // Locked once per thread, after its last day, so the workers never wait for each other while
      // simulating.
      std::lock_guard lock(mutex);
      total.merge(mine);
    });
  }
  // The workers hold references to the locals above, so all must have ended before the function
  // returns.
  for (auto& t : pool) t.join();
  return total;
}

// What the operator has to do (go on after a halt, put a board back) per 1,000 boards, for
// each kind of line, on lines whose declared patience is true; with the halts' causes.
int burdenByKind(long days, std::uint64_t from, unsigned threads) {
  std::printf("operator actions per 1,000 boards, %ld line days per kind\n", days);
  long bad = 0;
  for (const char* firmware : {"new", "old", "nothing"}) {
    for (const char* fixture : {"adapter", "native-usb"}) {
      for (const char* who : {"patient", "fast"}) {
        linedays::DayOptions options;
        options.fastLineChance = 0;
        options.firmware = firmware;
        options.fixture = fixture;
        options.operatorKind = who;
        const Totals t = runDays(days, from, threads, options);
        bad += t.badDays;
        // The factor that turns a count into a rate per 1,000 boards: with 4,000 boards it is
        // 0.25, so 12 operator actions print as 3.0. It serves the causes below too.
        const double per = t.boards == 0 ? 0.0 : 1000.0 / static_cast<double>(t.boards);
        std::printf("  firmware names %-7s %-10s %-7s operator: %6.1f", firmware, fixture, who,
                    per * static_cast<double>(t.operatorActions));
        std::string causes;
        for (const auto& [why, n] : t.haltCauses) {
          char part[160];
          // A cause too long for the buffer is cut at 159 characters. The separator goes before
          // every part but the first.
          std::snprintf(part, sizeof part, "%s%s %.1f", causes.empty() ? "" : "; ", why.c_str(),
                        per * static_cast<double>(n));
          causes += part;
        }
        // The brackets are printed together with the causes, so a kind of line without halts ends
        // after its number.
        std::printf("%s%s\n", causes.empty() ? "" : "  (halts: ",
                    causes.empty() ? "" : (causes + ")").c_str());
      }
    }
  }
  std::printf("  days that broke a promise: %ld\n", bad);
  return bad == 0 ? 0 : 1;
}

}  // namespace

// Reads the options, then does one of three things: the burden table if asked for, otherwise the
// replay of one seed, otherwise the bulk run with its report. The exit code is 0 when every day
// kept its promises, 1 when one did not, and 64 for an unknown option.
int main(int argc, char** argv) {
  long days = 1000000;
  std::uint64_t from = 1;
  // 0 stands for no seed given, which leads to the bulk run.
  std::uint64_t seed = 0;
  bool trace = false;
  bool burden = false;
  // hardware_concurrency() may return 0 when the number is not known, and a pool of no threads
  // would run no days.
  unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  linedays::DayOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // The value is looked at ahead of time, but just the options that take one step over it with
    // ++i. An option standing last gets an empty string, which the number conversions read as 0;
    // --threads raises that to 1.
    const char* v = i + 1 < argc ? argv[i + 1] : "";
    if (a == "--days") {
      days = std::atol(v), ++i;
    } else if (a == "--from") {
      from = std::strtoull(v, nullptr, 10), ++i;
    } else if (a == "--seed") {
      seed = std::strtoull(v, nullptr, 10), ++i;
    } else if (a == "--threads") {
      threads = static_cast<unsigned>(std::max(1, std::atoi(v))), ++i;
    } else if (a == "--answer-within") {
      options.answerWithin = std::atof(v), ++i;
      // A patience given by hand holds for every line, so the share of fast lines goes to 0.
      // Options apply in the order given: a --fast-lines after this one brings the share back, one
      // before it is overwritten.
      options.fastLineChance = 0;
    } else if (a == "--fast-lines") {
      options.fastLineChance = std::atof(v), ++i;
    } else if (a == "--slowest") {
      options.slowest = std::atof(v), ++i;
    } else if (a == "--station") {
      options.station = true;
    } else if (a == "--firmware") {
      options.firmware = v, ++i;
    } else if (a == "--operator") {
      options.operatorKind = v, ++i;
    } else if (a == "--fixture") {
      options.fixture = v, ++i;
    } else if (a == "--burden") {
      burden = true;
    } else if (a == "--trace") {
      trace = true;
    } else {
      std::fprintf(stderr,
                   "usage: line_days [--days N] [--from SEED] [--threads T] [--answer-within S] "
                   "[--slowest S] [--station]\n"
                   "       line_days --seed SEED [--trace]\n");
      return 64;
    }
  }
  // The table runs 12 kinds of line, so the default of a million days is replaced by 20,000 per
  // kind, 240,000 in all.
  if (burden) return burdenByKind(days == 1000000 ? 20000 : days, from, threads);
  if (seed != 0) {
    // The trace is switched on just for a replay of one day; the bulk run leaves it as the
    // options' default has it.
    options.trace = trace;
    const linedays::DayReport r = linedays::runDay(seed, options);
    std::fputs(r.trace.c_str(), stdout);
    for (const std::string& v : r.violations) std::printf("VIOLATION %s\n", v.c_str());
    std::printf("day %llu: %d boards, %d updated, %s\n", static_cast<unsigned long long>(seed),
                r.boards, r.updated, r.good() ? "every promise kept" : "promises broken");
    return r.good() ? 0 : 1;
  }

  // Not const, because percentile() reorders the connect samples in place; their number stays the
  // same.
  Totals total = runDays(days, from, threads, options);

  const long b = total.boards;
  std::printf(
      "%ld line days, %ld boards (%ld needing the image), answer patience %.2f s, "
      "slowest answer %.2f s\n",
      total.days, b, total.needing, options.answerWithin, options.slowest);
  std::printf(
      "  updated %ld, failed on record %ld, halted with words %ld; %ld writes, %ld "
      "beyond a board's first\n",
      total.updated, total.failed, total.halted, total.writes, total.rewrites);
  std::printf(
      "  per million boards: harmed %.1f, missed in silence %.1f, written over and over "
      "%.1f, false records %.1f, missing records %.1f (look-alike confirmations %.1f)\n",
      perMillion(total.harmed, b), perMillion(total.missed, b), perMillion(total.overAndOver, b),
      perMillion(total.falseRecords, b), perMillion(total.missingRecords, b),
      perMillion(total.lookAlike, b));
  std::printf(
      "  connect -> first block (%zu boards answering within 50 ms on a plugged adapter): "
      "median %.2f s, p99 %.2f s, max %.2f s\n",
      total.connect.size(), percentile(total.connect, 0.5), percentile(total.connect, 0.99),
      percentile(total.connect, 1.0));
  std::printf(
      "  per million boards: halts without a cause %.1f, stops that did not end %.1f, quick "
      "boards found late %.1f\n",
      perMillion(total.haltsWithoutCause, b), perMillion(total.unendedStops, b),
      perMillion(total.slowFinds, b));
  std::printf(
      "  boards slower than the declared patience that took questions as image data, failed "
      "with words and got nothing more: %.1f per million\n",
      perMillion(total.tookQuestions, b));
  std::printf(
      "  operator actions (go on, a board put back) per 1,000 boards: %.2f\n",
      b == 0 ? 0.0 : 1000.0 * static_cast<double>(total.operatorActions) / static_cast<double>(b));
  for (const auto& [why, n] : total.haltCauses) {
    std::printf("    halts per 1,000 boards, %s: %.2f\n", why.c_str(),
                b == 0 ? 0.0 : 1000.0 * static_cast<double>(n) / static_cast<double>(b));
  }
  std::printf("  days that broke a promise: %ld\n", total.badDays);
  // Each kept seed is printed as a command built from the same options, since a seed alone does
  // not settle what the day was run with.
  for (std::uint64_t s : total.badSeeds) {
    std::printf("    %s\n", linedays::replayCommand(s, options).c_str());
  }
  return total.badDays == 0 ? 0 : 1;
}
