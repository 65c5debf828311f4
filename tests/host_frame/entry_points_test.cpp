// The two exported functions and the entry records they hand out.
#include <cstring>

#include "frame_fixture.h"
#include "host_frame/opcodes.h"

namespace kestrel::test {
namespace {

// Presets every byte to 0xA5, so a 32-bit word the module leaves alone still reads 0xA5A5A5A5,
// while a word it wrote, even with zero, reads differently.
ModuleInfo Patterned() {
  ModuleInfo info;
  std::memset(&info, 0xA5, sizeof info);
  return info;
}

TEST(EntryPoints, GetModulePropertiesAnswersOnlyIndexZeroAndLeavesOtherIndexesUntouched) {
  // Type 0x7FFFFFFF and -1 stand at the far ends of the index, so a check such as index > 0 or
  // index != 1 alone would let one of the four values through.
  for (std::int32_t index : {1, -1, 2, 0x7FFFFFFF}) {
    ModuleInfo info = Patterned();
    const ModuleInfo before = info;
    EXPECT_EQ(ProbeLibrary()->GetModuleProperties(index, &info), 0) << index;
    EXPECT_EQ(std::memcmp(&info, &before, sizeof info), 0) << index;
  }
}

TEST(EntryPoints, GetModulePropertiesFillsItsWordsAndKeepsTheFlagWordsItDoesNotWrite) {
  ModuleInfo info = Patterned();
  // A fatal check, because the strings compared below are pointers that still hold the 0xA5
  // pattern if the call did not fill them.
  ASSERT_EQ(ProbeLibrary()->GetModuleProperties(0, &info), 1);
  EXPECT_STREQ(info.name, "Frame_Probe");
  EXPECT_STREQ(info.identifier, "Frame_Probe_Module");
  EXPECT_STREQ(info.about, "Shows what the frame does.");
  EXPECT_EQ(info.flags, 0xA5A5A5A5u);
  EXPECT_EQ(info.extra_flags, 0xA5A5A5A5u);
  EXPECT_EQ(info.interface_version, 2230);
}

TEST(EntryPoints, MakeModuleAnswersNullForAnyOtherIndexOrType) {
  struct Case {
    std::int32_t index;
    std::int32_t type;
  };
  // Index 0 comes with types outside 1 and 2, and the valid types 1 and 2 come with a wrong index,
  // so both arguments are tested separately. The callback may be null here because a refused
  // request has to end before it is used.
  for (const Case c : {Case{0, 3}, Case{0, 0}, Case{0, -1}, Case{1, 1}, Case{-1, 1}, Case{1, 2}}) {
    EXPECT_EQ(ProbeLibrary()->MakeModule(c.index, c.type, nullptr, 0), nullptr)
        << c.index << "," << c.type;
  }
}

TEST(EntryPoints, EachDspObjectHasItsOwnEntryRecordPointingBackAtIt) {
  // The host words 77 and 78 differ so that a record shared between the two objects would show up
  // in the last two checks.
  BareObject first(1, 77);
  BareObject second(1, 78);
  ASSERT_NE(first.Dsp(), nullptr);
  ASSERT_NE(second.Dsp(), nullptr);
  EXPECT_NE(first.Dsp(), second.Dsp());
  EXPECT_NE(first.Dsp()->object, second.Dsp()->object);
  for (const BareObject* object : {&first, &second}) {
    const DspEntry* entry = object->Dsp();
    // The distance is measured in bytes from the object's start. It has to be above 0 and below
    // 64, which ties the record to this object and not to a separate allocation.
    const auto* base = reinterpret_cast<const char*>(entry->object);
    const auto* inside = reinterpret_cast<const char*>(entry);
    EXPECT_GT(inside, base);
    EXPECT_LT(inside, base + 64) << "the entry lies inside its object, after the vtable link";
    EXPECT_EQ(entry->magic, probe::kProbeDspMagic);
    EXPECT_EQ(entry->version, 1);
    EXPECT_EQ(entry->spare, 0u);
    EXPECT_NE(entry->dispatch, nullptr);
    EXPECT_NE(entry->process, nullptr);
    EXPECT_NE(entry->event, nullptr);
    for (std::uint32_t word : entry->reserved) EXPECT_EQ(word, 0u);
  }
  EXPECT_EQ(first.Dsp()->host_word, 77u);
  EXPECT_EQ(second.Dsp()->host_word, 78u);
}

TEST(EntryPoints, GuiObjectsHaveTheirOwnEntryRecordWithTheGuiMagic) {
  BareObject dsp(1, 5);
  BareObject gui(2, 6);
  ASSERT_NE(gui.Gui(), nullptr);
  // Both pointers are cast to void* because the two record types are unrelated and could not be
  // compared otherwise.
  EXPECT_NE(static_cast<void*>(gui.Gui()), static_cast<void*>(dsp.Dsp()));
  const GuiEntry* entry = gui.Gui();
  EXPECT_EQ(entry->magic, 0x5345504Du);
  EXPECT_EQ(entry->version, 1);
  EXPECT_EQ(entry->host_word, 6u);
  EXPECT_NE(entry->dispatch, nullptr);
  const auto* base = reinterpret_cast<const char*>(entry->object);
  EXPECT_GT(reinterpret_cast<const char*>(entry), base);
  EXPECT_LT(reinterpret_cast<const char*>(entry), base + 64);
  for (std::uint32_t word : entry->reserved) EXPECT_EQ(word, 0u);
}

TEST(EntryPoints, CreatingObjectsCallsNoHost) {
  // The call lists are read while both objects are still alive, since their destructors dispatch a
  // close, which can add calls. The constructor enters the object in the lookup map after
  // MakeModule returns, so its callback can serve the object from then on.
  BareObject dsp(1, 0);
  BareObject gui(2, 0);
  EXPECT_TRUE(dsp.calls.empty());
  EXPECT_TRUE(gui.calls.empty());
}

}  // namespace
}  // namespace kestrel::test
