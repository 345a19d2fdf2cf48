/*
 * Checks withObservationTracking over a class that reports its reads and writes to an
 * ObservationRegistrar. The reads made by the first closure decide which properties are watched.
 * The change closure then fires once, on the first write to any of them, either before the write
 * (the default) or after it with didSet.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/Observation.h"

namespace platform {
namespace {

// Each getter calls access before reading, so a running tracking records the property. Each setter
// wraps its write in withMutation, so the registrar can notify around it.
class Counter {
 public:
  int count() const {
    registrar_.access("count");
    return count_;
  }
  void setCount(int value) {
    registrar_.withMutation("count", [&] { count_ = value; });
  }
  std::string name() const {
    registrar_.access("name");
    return name_;
  }
  void setName(std::string value) {
    registrar_.withMutation("name", [&] { name_ = std::move(value); });
  }

 private:
  int count_ = 0;
  std::string name_;
  ObservationRegistrar registrar_;
};

TEST(Observation, WillSetFiresOnceBeforeTheChangeOfAPropertyThatWasRead) {
  Counter counter;
  std::vector<int> seenAtChange;
  const int read = withObservationTracking([&] { return counter.count(); },
                                           [&] { seenAtChange.push_back(counter.count()); });
  EXPECT_EQ(read, 0);
  counter.setName("not read");
  EXPECT_TRUE(seenAtChange.empty());
  counter.setCount(1);
  counter.setCount(2);  // the tracking ended with the first change
  EXPECT_EQ(seenAtChange, std::vector<int>{0});
}

TEST(Observation, DidSetTrackedAgainSeesEveryWriteAlsoOfAnEqualValue) {
  Counter counter;
  std::vector<int> seen;
  std::function<void()> track = [&] {
    // Registering again from inside the change closure makes it fire for every write. In the
    // didSet phase the new tracking reads the value just written, including the repeated 5.
    withObservationTracking([&] { seen.push_back(counter.count()); }, track,
                            ObservationPhase::didSet);
  };
  track();
  counter.setCount(5);
  counter.setCount(5);
  counter.setCount(7);
  EXPECT_EQ(seen, (std::vector<int>{0, 5, 5, 7}));
}

TEST(Observation, OneTrackingOverTwoObjectsFiresOnceAndNothingAfterTheObjectIsGone) {
  Counter first;
  auto second = std::make_unique<Counter>();
  int changes = 0;
  // One registration covers both objects. The first write to either ends it, so the later write to
  // first is not counted.
  withObservationTracking([&] { return first.count() + second->count(); }, [&] { ++changes; });
  second->setCount(1);
  first.setCount(1);
  EXPECT_EQ(changes, 1);

  withObservationTracking([&] { return second->name(); }, [&] { ++changes; });
  // This tracking read only second's name. Destroying second must leave no callback behind, and
  // the write to first is outside what this tracking watches.
  second.reset();
  first.setCount(2);
  EXPECT_EQ(changes, 1);
}

}  // namespace
}  // namespace platform
