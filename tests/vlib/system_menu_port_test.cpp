/*
 * Exercises a list of callbacks that hear when a menu opens or closes. Each listener writes a
 * short code to a shared log, so one comparison checks who was called, in what order and with
 * which flags. Listeners can also change the list from inside their own call, which is how the
 * tests reach the cases where it shifts during a walk. Registrations are not tied to a fixture
 * object, so the fixture removes them after each test.
 */
#include "vlib/system_menu_port.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace VARUNE_TEST_NS {

namespace menu = varune::system_menu;

// Its address is passed as the user pointer, and together with the callback it identifies a
// registration.
struct listener_t {
  std::string name;
  std::vector<std::string>* log;
  listener_t* remove = nullptr;  // unregistered at the first call
  listener_t* add = nullptr;     // registered at the first call
};

// Logs the name, then + for opening or - for closing, ! for changed and ? for a nonzero value. No
// expected log contains ?, so the value has to be 0 throughout.
void heard(bool opened, bool changed, void* user, int value) {
  auto* l = static_cast<listener_t*>(user);
  l->log->push_back(l->name + (opened ? "+" : "-") + (changed ? "!" : "") + (value != 0 ? "?" : ""));
  if (l->remove) {
    menu::unregister_notification(&heard, l->remove);
    l->remove = nullptr;
  }
  if (l->add) {
    menu::register_notification(&heard, l->add);
    l->add = nullptr;
  }
}

class SystemMenuPortTest : public ::testing::Test {
 protected:
  // One call removes a single entry, and a listener may be registered twice, so the loop repeats
  // until nothing is found.
  void TearDown() override {
    for (auto* l : {&a, &b, &c}) {
      while (menu::unregister_notification(&heard, l)) {
      }
    }
    menu::set_open_query(nullptr);
  }

  std::vector<std::string> log;
  listener_t a{"a", &log}, b{"b", &log}, c{"c", &log};
};

TEST_F(SystemMenuPortTest, OpeningCallsInRegistrationOrderAndClosingInReverse) {
  EXPECT_TRUE(menu::register_notification(&heard, &a));
  EXPECT_TRUE(menu::register_notification(&heard, &b));
  EXPECT_TRUE(menu::register_notification(&heard, &c));
  menu::notify(true);
  menu::notify(false);
  EXPECT_EQ(log, (std::vector<std::string>{"a+", "b+", "c+", "c-", "b-", "a-"}));
  // The changed flag reaches the listeners of a closing only.
  log.clear();
  // The flag is passed as true here as well, but no ! may appear for an opening.
  menu::notify(true, true);
  menu::notify(false, true);
  EXPECT_EQ(log, (std::vector<std::string>{"a+", "b+", "c+", "c-!", "b-!", "a-!"}));
}

TEST_F(SystemMenuPortTest, UnregisterRemovesTheFirstEqualEntry) {
  // Counting from the present number keeps the test independent of entries registered elsewhere.
  const int before = menu::notification_count();
  menu::register_notification(&heard, &a);
  menu::register_notification(&heard, &b);
  menu::register_notification(&heard, &a);
  EXPECT_TRUE(menu::unregister_notification(&heard, &a));
  EXPECT_FALSE(menu::unregister_notification(&heard, &c));
  EXPECT_FALSE(menu::register_notification(nullptr, &c));
  EXPECT_EQ(menu::notification_count(), before + 2);
  menu::notify(true);
  // The list was a, b, a; dropping the first a leaves b ahead of the later a.
  EXPECT_EQ(log, (std::vector<std::string>{"b+", "a+"}));
}

// Removing b moves c forward, which must not make the walk skip c. Removing a, already passed,
// must not make it call c twice.
TEST_F(SystemMenuPortTest, CallbackUnregisteringDuringTheWalkCallsEveryOtherEntryOnce) {
  a.remove = &b;  // a drops b before b is reached
  c.remove = &a;  // c drops a, which was already called
  menu::register_notification(&heard, &a);
  menu::register_notification(&heard, &b);
  menu::register_notification(&heard, &c);
  menu::notify(true);
  EXPECT_EQ(log, (std::vector<std::string>{"a+", "c+"}));
  log.clear();
  menu::notify(false);
  EXPECT_EQ(log, std::vector<std::string>{"c-"});
}

TEST_F(SystemMenuPortTest, EntryAddedDuringTheWalkIsFirstCalledByTheNextNotification) {
  a.add = &c;     // added while a is called
  b.remove = &b;  // b drops itself
  menu::register_notification(&heard, &a);
  menu::register_notification(&heard, &b);
  menu::notify(true);
  EXPECT_EQ(log, (std::vector<std::string>{"a+", "b+"}));
  log.clear();
  menu::notify(false, true);
  // After the opening the list is a, c, and a closing walks it backwards.
  EXPECT_EQ(log, (std::vector<std::string>{"c-!", "a-!"}));
}

// With no query set the menu counts as closed, which relies on each test clearing its query
// afterwards.
TEST_F(SystemMenuPortTest, OpenStateComesFromTheRegisteredQuery) {
  EXPECT_FALSE(menu::is_open());
  menu::set_open_query([] { return true; });
  EXPECT_TRUE(menu::is_open());
}

}  // namespace
