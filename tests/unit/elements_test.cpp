/*
 * Exercises the wiring between elements: an output pushes a value into its linked receiver, while
 * a data point pulls one from its source on reading. Hubs, routers and gates are linked first and
 * then fired by hand, and a Recorder notes which named input got which value. Comparing that list
 * checks order as well as content, so an extra, missing or swapped event fails the test.
 */
#include <gtest/gtest.h>

#include "elements/event_delivery.h"
#include "elements/hub.h"
#include "recorder.h"

namespace {

using elements::Output;
using elements::Value;
using testing_support::I;
using testing_support::Recorder;
using testing_support::S;

TEST(Points, UnlinkedOutputAndDataPointDoNothing) {
  Output out;
  out(I(1));  // must not crash
  elements::DataPoint data;
  EXPECT_TRUE(data.read().isEmpty());
}

TEST(Points, DataPointPullsAtTheMomentOfReading) {
  int current = 1;
  elements::DataPoint data;
  data.link([&] { return I(current); });
  current = 5;
  EXPECT_EQ(data.read(), I(5));
}

TEST(Hub, FiresOutputsInIndexOrderDepthFirst) {
  Recorder rec;
  elements::THIHub outer(3);
  elements::THIHub inner(2);
  outer.out(0).link(rec.input("a"));
  // The nested hub finishes both of its outputs before the outer one goes on to index 2, so b0 and
  // b1 come before c.
  outer.out(1).link(inner.input());
  inner.out(0).link(rec.input("b0"));
  inner.out(1).link(rec.input("b1"));
  outer.out(2).link(rec.input("c"));
  outer.doEvent(S("x"));
  EXPECT_EQ(rec.points(), (std::vector<std::string>{"a", "b0", "b1", "c"}));
  for (const auto& e : rec.events) EXPECT_EQ(e.value, S("x"));
}

TEST(Hub, EachReceiverGetsItsOwnCopy) {
  // The first receiver changes the very value the hub was fired with; the second must still
  // get what was fired.
  elements::THIHub hub(2);
  Value fired = S("abc");
  std::vector<Value> seen;
  hub.out(0).link([&](const Value& v) {
    // Stored before the overwrite below, because v could refer to fired itself.
    seen.push_back(v);
    fired = I(0);
  });
  hub.out(1).link([&](const Value& v) { seen.push_back(v); });
  hub.doEvent(fired);
  EXPECT_EQ(seen, (std::vector<Value>{S("abc"), S("abc")}));
}

TEST(DoData, EmitsSetValueOrLinkedDataAndIgnoresIncoming) {
  Recorder rec;
  elements::THIDoData constant(I(1));
  constant.onEventData.link(rec.input("set"));
  constant.doData(S("ignored"));
  elements::THIEventFromData latch;
  elements::THIDoData fromLatch(I(1));
  fromLatch.Data.link(latch.source());
  fromLatch.onEventData.link(rec.input("linked"));
  fromLatch.doData(I(9));  // latch empty: emits empty, not the set value
  // An integer 0 is a stored value, not an empty latch, so it must come out as I(0).
  latch.doStore(I(0));
  fromLatch.doData(I(9));
  EXPECT_EQ(rec.events, (std::vector<testing_support::Emitted>{
                            {"set", I(1)}, {"linked", Value()}, {"linked", I(0)}}));
}

TEST(Commutator, RoutesByTargetReadAtArrival) {
  Recorder rec;
  int target = 0;
  elements::THICommutator router(2);
  // Captures target by reference, so changing it between two events reroutes the second without
  // relinking: "a" goes to output 0, "b" to output 1.
  router.Target.link([&] { return I(target); });
  router.out(0).link(rec.input("probe"));
  router.out(1).link(rec.input("writer"));
  router.doWork(S("a"));
  target = 1;
  router.doWork(S("b"));
  EXPECT_EQ(rec.events,
            (std::vector<testing_support::Emitted>{{"probe", S("a")}, {"writer", S("b")}}));
}

TEST(EventDelivery, GatedLinksAndReadsDoNothingWhileOff) {
  elements::EventDelivery delivery;
  Recorder rec;
  Output out;
  // The gate is made while delivery is off and follows the switch afterwards; nothing is linked
  // again after switchOn.
  out.link(delivery.gate(rec.input("x")));
  elements::DataPoint data;
  data.link(delivery.gate(elements::DataSource([] { return I(7); })));
  // Dropped rather than queued: switching on later does not bring 1 back, so only 2 is recorded.
  out(I(1));
  EXPECT_TRUE(data.read().isEmpty());
  delivery.switchOn();
  out(I(2));
  EXPECT_EQ(data.read(), I(7));
  delivery.switchOff();
  out(I(3));
  EXPECT_EQ(rec.events, (std::vector<testing_support::Emitted>{{"x", I(2)}}));
}

TEST(EventDelivery, TwoSwitchesAreIndependent) {
  // Two schemes in one process (the command line's ports): closing one must not silence or
  // wake the other.
  elements::EventDelivery first;
  elements::EventDelivery second;
  Recorder rec;
  Output toFirst;
  Output toSecond;
  toFirst.link(first.gate(rec.input("first")));
  toSecond.link(second.gate(rec.input("second")));
  first.switchOn();
  toFirst(I(1));
  toSecond(I(2));
  // Comes after 2 was sent, so 2 is lost. From here the states swap: 3 is stopped by the first
  // switch and 4 passes the second.
  second.switchOn();
  first.switchOff();
  toFirst(I(3));
  toSecond(I(4));
  EXPECT_EQ(rec.events, (std::vector<testing_support::Emitted>{{"first", I(1)}, {"second", I(4)}}));
}

}  // namespace
