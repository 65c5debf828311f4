// The GUI dispatcher, the shared GUI pin reference, and the word from the DSP
// side reaching a GUI-side pin.
#include <algorithm>

#include "frame_fixture.h"
#include "host_frame/opcodes.h"

namespace kestrel::test {
namespace {

using host::CallerSide;
using host::Instance;

// The log query defaults to the DSP side, so GUI records need the side named.
std::vector<host::CallbackRecord> GuiCalls(const Instance& instance, std::int32_t opcode) {
  return Calls(instance, opcode, CallerSide::kGui);
}

TEST(GuiModule, OpenPassesTrueOnlyForIndexOne) {
  Instance instance(ProbeLibrary(), ProbeOptions(probe::LAYOUT_GUI_PIN_LAST));
  struct Case {
    std::int32_t index;
    std::int32_t flag;
  };
  // Indexes 2 and -1 are nonzero yet must give 0, which tells a comparison with 1 apart from a
  // test for nonzero.
  for (const Case c : {Case{1, 1}, Case{0, 0}, Case{2, 0}, Case{-1, 0}}) {
    // Clearing first leaves the records of this one dispatch, so the count of one below is exact.
    instance.Log().Clear();
    EXPECT_EQ(instance.GuiDispatch(GUI_OPEN, c.index), 0);
    const auto opens = GuiCalls(instance, probe::PROBE_GUI_OPEN);
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].value, c.flag) << c.index;
  }
}

TEST(GuiModule, CloseAnswersOneAndRunsTheDestructorOnce) {
  BareObject gui(2, 0);
  // A bare object is used because its call list belongs to the test and can still be read after
  // the module object is gone.
  EXPECT_EQ(gui.Dispatch(GUI_CLOSE), 1);
  std::vector<std::int32_t> opcodes;
  for (const auto& call : gui.calls) opcodes.push_back(call.opcode);
  EXPECT_EQ(opcodes, (std::vector<std::int32_t>{probe::PROBE_GUI_CLOSE, probe::PROBE_GUI_DESTRUCTOR}));
  // The close above already destroyed the module object. Without this the destructor would
  // dispatch GUI_CLOSE a second time through a dead entry.
  gui.Forget();
}

TEST(GuiModule, HooksReceiveTheirArguments) {
  Instance instance(ProbeLibrary(), ProbeOptions(probe::LAYOUT_GUI_PIN_LAST));
  struct Case {
    std::int32_t opcode;
    std::int32_t reported;
  };
  // index 7, value 9: hooks 3 to 5 report index * 1000 + value.
  const Case cases[] = {{2, 7}, {3, 7009}, {4, 7009}, {5, 7009}, {8, 0}, {9, 0}};
  // Opcode 2 reports the index alone, and 8 and 9 report 0 although the same 7 and 9 are passed.
  // The opcode comes back in the record's index, which shows that the right hook ran.
  for (const Case c : cases) {
    instance.Log().Clear();
    EXPECT_EQ(instance.GuiDispatch(c.opcode, 7, 9), 0);
    const auto hooks = GuiCalls(instance, probe::PROBE_GUI_HOOK);
    ASSERT_EQ(hooks.size(), 1u) << c.opcode;
    EXPECT_EQ(hooks[0].index, c.opcode);
    EXPECT_EQ(hooks[0].value, c.reported) << c.opcode;
  }
}

TEST(GuiModule, OpcodeTenAnswersOnlyTheLowEightBitsOfTheHook) {
  Instance instance(ProbeLibrary(), ProbeOptions(probe::LAYOUT_GUI_PIN_LAST));
  struct Case {
    std::int32_t hook_answer;
    std::int32_t answer;
  };
  for (const Case c : {Case{0, 0}, Case{1, 1}, Case{0x100, 0}, Case{0x101, 1}, Case{0x7F00, 0}}) {
    // Opcode 11 is used to set what the probe's hook will answer to opcode 10. An answer of 0x100
    // is nonzero but its low byte is 0, so the dispatcher gives 0, while 0x101 gives 1.
    instance.GuiDispatch(GUI_HOOK11, c.hook_answer);
    EXPECT_EQ(instance.GuiDispatch(GUI_HOOK10), c.answer) << c.hook_answer;
  }
}

TEST(GuiModule, OpcodesWithoutMeaningAnswerZeroAndCallNothing) {
  Instance instance(ProbeLibrary(), ProbeOptions(probe::LAYOUT_GUI_PIN_LAST));
  for (std::int32_t opcode : {13, 14, 50, -1}) {
    instance.Log().Clear();
    EXPECT_EQ(instance.GuiDispatch(opcode, 1, 2), 0) << opcode;
    // The whole log has to be empty, so a call from either side would fail the test, not just one
    // from a GUI hook.
    EXPECT_TRUE(instance.Log().Records().empty()) << opcode;
  }
}

TEST(GuiModule, PinNoticeHandsOverAReferenceToThisObjectWithTheIndex) {
  Instance instance(ProbeLibrary(), ProbeOptions(probe::LAYOUT_GUI_PIN_LAST));
  instance.Log().Clear();
  EXPECT_EQ(instance.GuiDispatch(GUI_PIN_NOTICE, 48), 0);
  const auto notices = GuiCalls(instance, probe::PROBE_GUI_PIN_NOTICE);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].index, 48);
  EXPECT_EQ(notices[0].value, 1);
}

TEST(GuiModule, GetGuiPinHandsEveryObjectTheSameReferenceHoldingTheLastCaller) {
  Instance first(ProbeLibrary(), ProbeOptions(probe::LAYOUT_GUI_PIN_LAST));
  Instance second(ProbeLibrary(), ProbeOptions(probe::LAYOUT_GUI_PIN_LAST));
  // The order matters: the second object calls last, so the shared reference has to end up naming
  // it as owner.
  first.GuiDispatch(GUI_HOOK12, 48);
  second.GuiDispatch(GUI_HOOK12, 48);
  const auto first_ref = GuiCalls(first, probe::PROBE_GUI_PIN_REF);
  const auto second_ref = GuiCalls(second, probe::PROBE_GUI_PIN_REF);
  ASSERT_EQ(first_ref.size(), 1u);
  ASSERT_EQ(second_ref.size(), 1u);
  EXPECT_EQ(first_ref[0].ptr, second_ref[0].ptr);
  // The reference as the frame lays it out: the pin's list index, then its owner.
  struct SharedPinRef {
    std::int32_t index;
    void* owner;
  };
  // The log keeps the address of the reference, not its contents. Reading through it now shows the
  // state after both calls, and both instances are still alive at this point.
  const auto* ref = reinterpret_cast<const SharedPinRef*>(second_ref[0].ptr);
  EXPECT_EQ(ref->index, 48);
  EXPECT_EQ(ref->owner, static_cast<void*>(second.Gui()->object));
  // This value was recorded during the first call, when the reference still named the first
  // object. The record holds 32 bits, so the expected address is cut to its low half on a 64-bit
  // build.
  EXPECT_EQ(first_ref[0].value,
            static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(first.Gui()->object)));
}

TEST(GuiModule, AWordSentByTheDspSideReachesTheGuiPinThroughOneSetPinInt) {
  struct Case {
    probe::Layout layout;
    std::int32_t gui_pin;
  };
  // The GUI pin is third in one list and last in the other, so its list index is 2 or 3. Using
  // both catches a fixed index or a DSP pin number in its place.
  for (const Case c : {Case{probe::LAYOUT_GUI_PIN_LAST, 3}, Case{probe::LAYOUT_GUI_PIN_IN_MIDDLE, 2}}) {
    Instance instance(ProbeLibrary(), ProbeOptions(c.layout));
    instance.Log().Clear();
    instance.Dispatch(MOD_MESSAGE, 1234, probe::MESSAGE_SEND_TO_GUI);
    // The word is followed along its path: one send from the DSP side, one pin set on the GUI
    // side, then the value held by the pin.
    const auto sends = Calls(instance, HOST_SEND_TO_GUI);
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_EQ(sends[0].index, 0);
    EXPECT_EQ(sends[0].value, 1234);
    const auto sets = GuiCalls(instance, GUIHOST_SET_PIN_INT);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].index, c.gui_pin);
    EXPECT_EQ(sets[0].value, 1234);
    EXPECT_EQ(sets[0].ptr, 0);
    EXPECT_EQ(sets[0].opt, 0.0f);
    EXPECT_EQ(instance.GuiPinValue(c.gui_pin), 1234);
  }
}

}  // namespace
}  // namespace kestrel::test
