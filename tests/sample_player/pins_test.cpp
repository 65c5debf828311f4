// The player's description, its 23 pins, and what holds right after Open.
#include <cstring>
#include <string>
#include <vector>

#include "host/pin_info.h"
#include "host_frame/entry_records.h"
#include "host_frame/pin_properties.h"
#include "sample_player/player_fixture.h"

namespace kestrel::test {
namespace {

// Joins the numbers from first to last with commas and puts none at either end, so (1, 3) gives
// "1,2,3". With first above last the loop never runs and the text stays empty.
std::string NumberListText(int first, int last) {
  std::string text;
  for (int n = first; n <= last; ++n) {
    if (n != first) text += ',';
    text += std::to_string(n);
  }
  return text;
}

TEST(PlayerDescription, NamesThePlayerWithItsAboutTextAndLeavesBothFlagWordsAsTheHostSetThem) {
  ModuleInfo info{};
  // The two patterns mix set and clear bits and are complements of each other, so zeroing a word,
  // filling it with ones or swapping the two all show in the checks at the end.
  info.flags = 0xA5A5A5A5u;
  info.extra_flags = 0x5A5A5A5Au;
  ASSERT_EQ(PlayerLibrary()->GetModuleProperties(0, &info), 1);
  EXPECT_STREQ(info.name, "Kestrel_Sample_Player");
  EXPECT_STREQ(info.identifier, "Sample_Player_Kestrel2007");
  const std::string about = info.about;
  // A search backwards from position 0 can only match at the very start, so this is a prefix test:
  // the about text must begin with these two lines and may go on after them.
  EXPECT_EQ(about.rfind("Sample Playback (Using Tone_Vault)\nVer:2.56", 0), 0u) << about;
  EXPECT_EQ(info.flags, 0xA5A5A5A5u);
  EXPECT_EQ(info.extra_flags, 0x5A5A5A5Au);
  EXPECT_EQ(info.interface_version, 2230);
}

TEST(PlayerDescription, AnyIndexButZeroAnswersZeroAndLeavesTheRecordUntouched) {
  for (std::int32_t index : {1, -1, 128}) {
    ModuleInfo info;
    // Filling the record with a nonzero byte lets the comparison catch a call that merely clears a
    // field, which a zeroed record would hide.
    std::memset(&info, 0x3C, sizeof info);
    ModuleInfo before = info;
    EXPECT_EQ(PlayerLibrary()->GetModuleProperties(index, &info), 0) << index;
    EXPECT_EQ(std::memcmp(&info, &before, sizeof info), 0) << index;
  }
}

TEST(PlayerDescription, TheDspEntryCarriesAMagicOfItsOwnLibrary) {
  host::InstanceOptions options;
  options.deliver_defaults = false;
  host::Instance player(PlayerLibrary(), options);
  host::Instance envelope(host::ModuleLibrary::Load(host::ModulePath("stage_envelope")), options);
  // The magic has to tell this library's entry both from that of another module library, here the
  // envelope's, and from the GUI entry constant.
  EXPECT_NE(player.Dsp()->magic, envelope.Dsp()->magic);
  EXPECT_NE(player.Dsp()->magic, kGuiEntryMagic);
}

// One row of the pin table. A null default_text demands that the pin has no default text and skips
// the text comparison, while a non-null one must be present and match. For extra_text there is no
// such split: has_extra_text must be true exactly when the string here is not empty.
struct ExpectedPin {
  const char* name;
  std::int32_t direction;
  std::int32_t datatype;
  const char* default_text;  // null: none
  std::string extra_text;    // empty: none
};

TEST(PlayerPins, TwentyThreePinsCarryTheirNamesDirectionsTypesDefaultsAndListTexts) {
  // A row's position is its pin number, because the loop below compares dsp_number with the index.
  // Inserting or moving a row therefore renumbers every pin after it.
  const std::vector<ExpectedPin> expected = {
      {">Kestrel_Sample Link", DR_IN, DT_FSAMPLE, "", ""},
      {"Playback Rate (ratio)", DR_IN, DT_FSAMPLE, "1.000", ""},
      {"Gate/Trigger", DR_IN, DT_FSAMPLE, "0.000", ""},
      {"Sample #", DR_IN, DT_LIST, "0", NumberListText(1, 128)},
      {"Left", DR_OUT, DT_FSAMPLE, nullptr, ""},
      {"Right", DR_OUT, DT_FSAMPLE, nullptr, ""},
      {"Root Pitch Adjust (ratio)", DR_IN, DT_FSAMPLE, "1.000", ""},
      {"Playback Mod Accuracy", DR_IN, DT_LIST, "1", "Low,High"},
      {"Wave Quality", DR_IN, DT_LIST, "1", "Normal=1"},
      {"Active", DR_IN, DT_LIST, "0", "OFF,ON"},
      {"Play Paramaters", DR_IN, DT_LIST, "0", "Sample,User"},
      {"User Loop Mode", DR_IN, DT_LIST, "0", "Forward,Alternate"},
      {"User Play Mode", DR_IN, DT_LIST, "3", "End=3,Loop/Rel=4,Osc=5"},
      {"User Start %", DR_IN, DT_FSAMPLE, "0", "99.9,0,99.9,0"},
      {"User End %", DR_IN, DT_FSAMPLE, "100", "100,0.1,100,0.1"},
      {"User Loop Start %", DR_IN, DT_FSAMPLE, "0", "99.9,0,99.9,0"},
      {"User Loop End %", DR_IN, DT_FSAMPLE, "100", "100,0.1,100,0.1"},
      {"User Loop Fraction", DR_IN, DT_FSAMPLE, "0", "1.0,0,1.0,0"},
      {"User Locate Zero Crossing?", DR_IN, DT_LIST, "0", "OFF,ON"},
      {"Loop Shift Index", DR_IN, DT_LIST, "0", NumberListText(0, 256)},
      {"Start Shift %", DR_IN, DT_FSAMPLE, "0", "99.0,0,99.0,0"},
      {"Sample Position Mode", DR_IN, DT_LIST, "0",
       "OFF,10Hz=10,20Hz=20,30Hz=30,40Hz=40,50Hz=50,60Hz=60,70Hz=70,80Hz=80,90Hz=90,100Hz=100"},
      {"Sample Position % (*Indicator)", DR_OUT, DT_FSAMPLE, "0", ""},
  };
  host::InstanceOptions options;
  options.deliver_defaults = false;
  host::Instance player(PlayerLibrary(), options);
  // This has to stop the test on a mismatch, since the loop indexes Pins() by the length of the
  // expected table.
  ASSERT_EQ(player.Pins().size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const host::PinInfo& pin = player.Pins()[i];
    const ExpectedPin& want = expected[i];
    SCOPED_TRACE(want.name);
    EXPECT_EQ(pin.name, want.name);
    EXPECT_EQ(pin.dsp_number, static_cast<std::int32_t>(i));
    EXPECT_EQ(pin.direction, want.direction);
    EXPECT_EQ(pin.datatype, want.datatype);
    EXPECT_EQ(pin.has_default_text, want.default_text != nullptr);
    if (want.default_text != nullptr) {
      EXPECT_EQ(pin.default_text, want.default_text);
    }
    EXPECT_EQ(pin.has_extra_text, !want.extra_text.empty());
    EXPECT_EQ(pin.extra_text, want.extra_text);
    EXPECT_EQ(pin.flags, 0u);
    EXPECT_NE(pin.variable, nullptr);
  }
}

TEST(PlayerPins, SampleNumberShowsOneTo128AndLoopShiftIndexShowsZeroTo256) {
  host::InstanceOptions options;
  options.deliver_defaults = false;
  host::Instance player(PlayerLibrary(), options);
  const auto samples = host::ParseListItems(player.DspPin(player_pin::kSampleNumber).extra_text);
  // A fatal check, because front() and back() on an empty list are undefined.
  ASSERT_EQ(samples.size(), 128u);
  EXPECT_EQ(samples.front().text, "1");
  // Items without "=" take their place in the list as value, counted from 0, so the text shown is
  // one above the value: "1" is 0 and "128" is 127.
  EXPECT_EQ(samples.front().value, 0);
  EXPECT_EQ(samples.back().text, "128");
  EXPECT_EQ(samples.back().value, 127);
  const auto shifts = host::ParseListItems(player.DspPin(player_pin::kLoopShiftIndex).extra_text);
  ASSERT_EQ(shifts.size(), 257u);
  // This list starts at 0, so text and value agree for every item.
  for (std::size_t n = 0; n < shifts.size(); ++n) {
    EXPECT_EQ(shifts[n].text, std::to_string(n));
    EXPECT_EQ(shifts[n].value, static_cast<std::int16_t>(n));
  }
  const auto modes = host::ParseListItems(player.DspPin(player_pin::kPositionMode).extra_text);
  ASSERT_EQ(modes.size(), 11u);
  EXPECT_EQ(modes[0].value, 0);
  // An item with "=" takes the number after it instead of its place: "70Hz=70" is item 7 but has
  // the value 70.
  EXPECT_EQ(modes[7].text, "70Hz");
  EXPECT_EQ(modes[7].value, 70);
}

TEST(PlayerPins, DescribePinOutsideZeroTo22AnswersFalseAndFillsNothing) {
  host::InstanceOptions options;
  options.deliver_defaults = false;
  options.open = false;
  host::Instance player(PlayerLibrary(), options);
  for (std::int32_t index : {23, 24, -1, 1000}) {
    PinProperties props{};
    // Nonzero marks in these fields make a call that clears them visible to the byte comparison.
    props.direction = 7;
    props.datatype = 9;
    props.reserved = 0x1234;
    const PinProperties before = props;
    EXPECT_EQ(player.Dispatch(MOD_DESCRIBE_PIN, index, 0, &props), 0) << index;
    EXPECT_EQ(std::memcmp(&props, &before, sizeof props), 0) << index;
  }
  // The highest valid index still answers 1, which pins the limit between 22 and 23.
  PinProperties last{};
  EXPECT_EQ(player.Dispatch(MOD_DESCRIBE_PIN, 22, 0, &last), 1);
}

class PlayerOpen : public PlayerTest {};

// The gate is already high at the start, yet the note must wait for Active. It then begins at
// frame 0 rather than where it would have been by then: sample 128 is frame 0 and sample 200 is
// frame 72.
TEST_P(PlayerOpen, ActiveOffByDefaultInstallsOnlySilenceAndTheNoteStartsWhenSwitchedOn) {
  Bank().SetMono(0, NumberedFrames(300), {});
  StartFloat(player_pin::kGate, 1.0f);
  PlayerOptions options;
  options.active = false;
  Start(options);
  EXPECT_EQ(CountOf(HOST_PROCESS_CHANGED), 1u);
  EXPECT_EQ(StatusClocks(player_pin::kLeft, STATUS_ONE_CHANGE), std::vector<std::uint32_t>{0});
  EXPECT_EQ(StatusClocks(player_pin::kRight, STATUS_ONE_CHANGE), std::vector<std::uint32_t>{0});
  // Kept to show later that switching on replaces the process function installed while the player
  // was off.
  const ProcessEntryFn silence = ProcessAddress();

  QueueList(128, player_pin::kActive, 1);
  const Rendered out = Render(256);
  for (std::size_t i = 0; i < 128; ++i) ASSERT_EQ(out.left[i], 0.0f) << i;
  for (std::size_t i = 128; i < 256; ++i) ASSERT_EQ(FrameNumberOf(out.left[i]), static_cast<std::int32_t>(i - 128)) << i;
  EXPECT_NE(ProcessAddress(), silence);
  EXPECT_EQ(StatusClocks(player_pin::kLeft, STATUS_STREAMING), std::vector<std::uint32_t>{128});
}

TEST_P(PlayerOpen, WaveQualityChangesNothingAudible) {
  Bank().SetMono(0, NumberedFrames(300), {});
  StartFloat(player_pin::kGate, 1.0f);
  Start();
  // Both baselines are taken after Start, so only a change caused by the two queued events can
  // alter them.
  const ProcessEntryFn before = ProcessAddress();
  const std::size_t changes = CountOf(HOST_PROCESS_CHANGED);
  QueueList(40, player_pin::kWaveQuality, 0);
  QueueList(90, player_pin::kWaveQuality, 1);
  const Rendered out = Render(200);
  // Sample i being frame i throughout rules out a restart, a skip or a gap at samples 40 and 90.
  for (std::int32_t i = 0; i < 200; ++i) ASSERT_EQ(FrameNumberOf(out.left[i]), i) << i;
  EXPECT_EQ(ProcessAddress(), before);
  EXPECT_EQ(CountOf(HOST_PROCESS_CHANGED), changes);
}

// The second instance is set up after the first has started and before the first renders, with the
// same link value but another sample, rate and gate time, so state shared between them would show
// in either output.
TEST_P(PlayerOpen, TwoInstancesKeepTheirOwnState) {
  Bank().SetMono(0, NumberedFrames(300), {});
  Bank().SetMono(1, SignedFrames("------------------------------"), {});
  StartFloat(player_pin::kGate, 1.0f);
  Start();
  host::InstanceOptions options;
  options.block_size_frames = BlockSize();
  options.deliver_defaults = false;
  host::Instance second(PlayerLibrary(), options);
  // The start feeds must be in place before DeliverDefaults, which the options above held back for
  // that reason.
  second.SetStartFeed(player_pin::kLink, host::PinFeed::Float(Bank().LinkValue()));
  second.SetStartFeed(player_pin::kActive, host::PinFeed::Integer(1));
  second.SetStartFeed(player_pin::kSampleNumber, host::PinFeed::Integer(1));
  second.SetStartFeed(player_pin::kRate, host::PinFeed::Float(Ratio(0.5f)));
  second.DeliverDefaults();
  second.SetFloat(16, player_pin::kGate, 1.0f);

  std::vector<float> second_left;
  const Rendered first = Render(64);
  // Whole blocks are appended until there are at least 64 samples. A large block size overshoots,
  // and only the first 64 are checked.
  while (second_left.size() < 64) {
    second.ProcessBlock();
    const float* buffer = second.Buffer(player_pin::kLeft);
    second_left.insert(second_left.end(), buffer, buffer + BlockSize());
  }
  for (std::int32_t i = 0; i < 64; ++i) ASSERT_EQ(FrameNumberOf(first.left[i]), i) << i;
  for (std::int32_t i = 0; i < 16; ++i) ASSERT_EQ(second_left[i], 0.0f) << i;
  // Half speed from frame 0: every even sample lands on a frame, every odd one halfway.
  for (std::int32_t i = 16; i < 64; i += 2) {
    // Frame n of this sample holds -(n + 1). Sample 18 is one frame into the note and gives -2,
    // and sample 19 lies halfway to -3 and gives -2.5. The last position, 23.5, is still inside
    // the 30 frames, and halves are exact in float, so equality can be demanded.
    const float frame = -static_cast<float>((i - 16) / 2 + 1);
    ASSERT_EQ(second_left[i], frame) << i;
    ASSERT_EQ(second_left[i + 1], frame - 0.5f) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(BlockSizes, PlayerOpen, ::testing::ValuesIn(kPlayerBlockSizes), BlockSizeName);

}  // namespace
}  // namespace kestrel::test
