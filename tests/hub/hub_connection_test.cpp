// The connection to the hub against a real PostgreSQL started by the test:
// a transaction is rolled back whatever interrupts it, and every wait for the
// server passes on the clock the connection is given.

#include "hub/hub_connection.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>

#include "fixed_clock.h"
#include "test_cluster.h"

namespace vintok::hub {
namespace {

using namespace std::chrono_literals;

// A clock whose waits for the server last at most a second of real time: a
// working server answers within it, and a wait for one that does not ends
// at once, its whole time passed on the clock.
class ImpatientClock : public testing::FixedClock {
 public:
  int Poll(pollfd& descriptor, clock::SteadyTime deadline) override {
    const int ready = ::poll(&descriptor, 1, now_ < deadline ? 1000 : 0);
    if (ready == 0 && now_ < deadline) now_ = deadline;
    return ready;
  }
};

class HubConnectionTest : public ::testing::Test {
 protected:
  testing::TestCluster cluster_;
  testing::FixedClock clock_{testing::FixedClock::Waits::Real};
};

TEST_F(HubConnectionTest, ATransactionIsRolledBackWhateverInterruptsIt) {
  HubConnection hub(cluster_.Conninfo(), clock_);
  hub.RunScript("CREATE TABLE kept (n integer)");
  const struct {
    const char* what;
    std::function<void()> fail;
  } interruptions[] = {
      {"the server's refusal", [&] { hub.Run("SELECT * FROM missing"); }},
      {"an error of the work", [] { throw std::runtime_error("the archive went away"); }},
      {"something else thrown", [] { throw 7; }},
  };
  for (const auto& interruption : interruptions) {
    SCOPED_TRACE(interruption.what);
    EXPECT_ANY_THROW(hub.InTransaction([&] {
      hub.Run("INSERT INTO kept VALUES (1)");
      interruption.fail();
    }));
    // The same connection sees nothing of it: it is not left inside the
    // transaction, where its later statements would still see the row and
    // a later commit would keep it.
    EXPECT_EQ(hub.Run("SELECT count(*) FROM kept").Number(0, 0), 0);
  }
  hub.InTransaction([&] { hub.Run("INSERT INTO kept VALUES (2)"); });
  HubConnection other(cluster_.Conninfo(), clock_);
  EXPECT_EQ(other.Run("SELECT string_agg(n::text, ',') FROM kept").Text(0, 0), "2");
}

TEST_F(HubConnectionTest, WaitsForTheServerPassOnTheGivenClock) {
  ImpatientClock clock;
  HubConnection hub(cluster_.Conninfo(), clock);
  hub.RunScript("LISTEN nothing_comes");
  const clock::SteadyTime listened = clock.Now();
  EXPECT_EQ(hub.AwaitNotification(2000ms), std::nullopt);
  EXPECT_EQ(clock.Now() - listened, 2000ms);

  cluster_.Freeze();
  const clock::SteadyTime asked = clock.Now();
  const auto started = std::chrono::steady_clock::now();
  try {
    hub.Run("SELECT 1");
    ADD_FAILURE() << "a frozen hub answered";
  } catch (const HubError& silence) {
    EXPECT_EQ(FailureText(silence), "the hub does not answer: no answer for 15 s");
    EXPECT_EQ(silence.WhatKind(), HubError::Kind::Silent);
  }
  EXPECT_EQ(clock.Now() - asked, kAnswerWait);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  cluster_.Thaw();
}

}  // namespace
}  // namespace vintok::hub
