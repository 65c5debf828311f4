/*
 * Checks how pin text becomes numbers: a list pin's extra text is split into numbered items, a
 * list text is looked up among those items by value or by name, and a float pin's text is scaled
 * to what the pin carries. Text that cannot be resolved has to throw HostError.
 */
#include "host/pin_info.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/host_error.h"

namespace kestrel::host {
namespace {

struct ListCase {
  const char* extra_text;
  std::vector<std::int16_t> values;
};

// An item without an equals sign takes the previous value plus one, and the first one takes 0.
// "OFF=-1,Start,1,2" therefore gives Start 0, and the empty item in "A,,B" still uses up the value
// 1.
TEST(PinInfo, ListItemsTakeTheValueAfterTheEqualsSignOrTheNextOne) {
  const ListCase cases[] = {
      {"", {}},
      {"OFF,ON", {0, 1}},
      {"Normal=1", {1}},
      {"End=3,Loop/Rel=4,Osc=5", {3, 4, 5}},
      {"OFF=-1,1=1,2,3", {-1, 1, 2, 3}},
      {"OFF=-1,Start,1,2", {-1, 0, 1, 2}},
      {"OFF,10Hz=10,20Hz=20", {0, 10, 20}},
      {"A,,B", {0, 1, 2}},
  };
  for (const ListCase& c : cases) {
    std::vector<std::int16_t> values;
    for (const ListItem& item : ParseListItems(c.extra_text)) values.push_back(item.value);
    EXPECT_EQ(values, c.values) << c.extra_text;
  }
  EXPECT_EQ(ParseListItems("OFF=-1,Start")[1].text, "Start");
  EXPECT_EQ(ParseListItems("Loop/Rel=4")[0].text, "Loop/Rel");
}

TEST(PinInfo, AListTextIsAnItemValueOrAnItemName) {
  PinInfo pin;
  pin.name = "Repeat From Stage";
  pin.datatype = DT_LIST;
  pin.extra_text = "OFF=-1,Start,1,2";
  EXPECT_EQ(ListValueOf(pin, "-1"), -1);
  EXPECT_EQ(ListValueOf(pin, "2"), 2);
  EXPECT_EQ(ListValueOf(pin, "Start"), 0);
  EXPECT_EQ(ListValueOf(pin, "OFF"), -1);
  EXPECT_THROW(ListValueOf(pin, "Sometimes"), HostError);
  // 40000 is above the int16_t maximum of 32767, so it must throw and not wrap round to another
  // number.
  EXPECT_THROW(ListValueOf(pin, "40000"), HostError);
}

TEST(PinInfo, AFloatPinCarriesATenthOfTheShownValue) {
  // Empty text counts as 0, while text that is no number throws.
  EXPECT_EQ(FloatPinValueOf(""), 0.0f);
  EXPECT_EQ(FloatPinValueOf("1.000"), 0.1f);
  EXPECT_EQ(FloatPinValueOf("100"), 10.0f);
  EXPECT_EQ(FloatPinValueOf("-2.5"), -0.25f);
  EXPECT_THROW(FloatPinValueOf("loud"), HostError);
}

}  // namespace
}  // namespace kestrel::host
