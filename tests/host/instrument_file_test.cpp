/*
 * Writes small SoundFont and SFZ instruments to temporary files, reads them through
 * OpenInstrumentFile and compares what Select and Sample return with numbers worked out by hand.
 * Accepted samples go on through SetSampleFromFile into a SampleBank, so the checks reach the
 * record's start, end and loop addresses. Other tests damage a good bank or write faulty text and
 * demand a SampleFileError whose single line begins with the path. Some faults surface on opening
 * and others only when a sample is taken, and the case tables keep the two apart.
 */
#include "host/instrument_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "host/sample_bank.h"
#include "host/sfz_file.h"
#include "host/soundfont_file.h"
#include "tests/support/instrument_writer.h"

namespace kestrel {
namespace {

using test::Generator;
using test::KeyRange;

// Named after the process, so that runs of this test in other builds at the same time use other files.
std::string TempPath(const std::string& name) {
  return testing::TempDir() + "kestrel_instrument_" + std::to_string(getpid()) + "_" + name;
}

// Frame i of a test sample holds a value that names it.
std::vector<std::int16_t> NumberedFrames(int count, int first) {
  std::vector<std::int16_t> frames;
  // Neighbouring frames differ by 7, so a read from a wrong position shows. The longest run, 500
  // frames from 2000, ends at 5493, well inside 16 bits.
  for (int i = 0; i < count; ++i) frames.push_back(static_cast<std::int16_t>(first + 7 * i));
  return frames;
}

// Two looped samples; one instrument whose global zone loops every zone,
// its low zone plays "Low Sine" and its high zone "High Saw" with its own
// root key, fine tune and loop offsets; a preset a semitone up over all
// keys, and one that plays only the low keys.
test::SoundFontSpec TwoSampleBank() {
  test::SoundFontSpec spec;
  // After the frames come loop start, loop end, sample rate, root key and a correction in cents.
  // The loop is counted here from the sample's own first frame.
  spec.samples.push_back({"Low Sine", NumberedFrames(400, -1000), 100, 300, 44100, 48, -7});
  spec.samples.push_back({"High Saw", NumberedFrames(500, 2000), 120, 480, 32000, 72, 3});
  // A first zone that names no sample is the global zone, and its loop mode holds for the zones
  // after it. Within a zone the key range comes first and the sample id last, as the SoundFont
  // format requires.
  spec.instruments.push_back(
      {"Test Inst",
       {{Generator(test::kGenSampleModes, 1)},
        {KeyRange(0, 59), Generator(test::kGenSampleId, 0)},
        {KeyRange(60, 127), Generator(test::kGenLoopStartOffset, 4), Generator(test::kGenLoopEndOffset, -2),
         Generator(test::kGenRootKey, 70), Generator(test::kGenFineTune, 10), Generator(test::kGenSampleId, 1)}}});
  spec.presets.push_back({"Test Flute", 5, 0, {{Generator(test::kGenCoarseTune, 1)}, {Generator(test::kGenInstrument, 0)}}});
  spec.presets.push_back({"Low Only", 6, 0, {{KeyRange(0, 50), Generator(test::kGenInstrument, 0)}}});
  return spec;
}

std::string WriteBank(const std::string& name, const std::vector<std::uint8_t>& bytes) {
  const std::string path = TempPath(name);
  test::WriteBytes(path, bytes);
  return path;
}

std::uint32_t FloatBits(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

void ExpectOneLineNamingFile(const std::function<void()>& load, const std::string& path, const std::string& fragment,
                             const std::string& what) {
  try {
    load();
    ADD_FAILURE() << what << ": loaded";
  } catch (const SampleFileError& error) {
    const std::string message = error.what();
    // rfind with position 0 can match only at the very start, so this asks whether the message
    // begins with the path.
    EXPECT_EQ(message.rfind(path, 0), 0u) << what << ": " << message;
    EXPECT_NE(message.find(fragment), std::string::npos) << what << ": " << message;
    EXPECT_EQ(message.find('\n'), std::string::npos) << what << ": " << message;
  }
}

TEST(SoundFontFile, ASelectionReachesTheRecordWithTheFilesLoopRootKeyAndTuning) {
  const std::string path = WriteBank("two.sf2", test::BuildSoundFont(TwoSampleBank()));
  struct Case {
    InstrumentSelection selection;
    const char* name;
    std::int32_t frames, loop_start, loop_end;
    int root_key;
    double cents;
    int sample_rate_hz;
    std::int16_t first_frame;
  };
  // Tuning adds up in cents: (played key - root key) * 100, plus the preset, zone and sample
  // corrections. Key 40 gives (40 - 48) * 100 + 100 - 7 = -707; key 72 gives 200 + 100 + 10 + 3 =
  // 313. The high zone's offsets move its loop from 120..480 to 124..478. A selection by sample
  // name has no key and passes through no preset, so just the correction of 3 remains.
  const Case cases[] = {
      // key 40 against root 48, the preset's semitone, the sample's correction
      {{"Test Flute", 40, ""}, "Low Sine", 400, 100, 300, 48, -800 + 100 - 7, 44100, -1000},
      // the zone's loop offsets, its root key 70 and fine tune, the correction
      {{"Test Flute", 72, ""}, "High Saw", 500, 124, 478, 70, 200 + 100 + 10 + 3, 32000, 2000},
      {{"test flute", 72, ""}, "High Saw", 500, 124, 478, 70, 200 + 100 + 10 + 3, 32000, 2000},
      {{"0:5", 72, ""}, "High Saw", 500, 124, 478, 70, 200 + 100 + 10 + 3, 32000, 2000},
      // by name: the header's own loop and correction, the first zone's root key
      {{"", std::nullopt, "High Saw"}, "High Saw", 500, 120, 480, 70, 3, 32000, 2000},
  };
  const std::unique_ptr<InstrumentFile> file = OpenInstrumentFile(path);
  for (const Case& c : cases) {
    const std::string what = std::string(c.name) + " from '" + c.selection.preset + c.selection.sample + "'";
    const InstrumentSample sample = file->Select(c.selection);
    EXPECT_EQ(sample.name, c.name) << what;
    EXPECT_EQ(sample.root_key, c.root_key) << what;
    EXPECT_DOUBLE_EQ(sample.tune_cents, c.cents) << what;
    EXPECT_EQ(sample.file.sample_rate_hz, c.sample_rate_hz) << what;
    ASSERT_EQ(sample.file.left.size(), static_cast<std::size_t>(c.frames)) << what;
    for (std::size_t i = 0; i < sample.file.left.size(); ++i) {
      // A 16-bit integer divided by a power of two is exact in a float, so plain equality holds:
      // -1000 becomes -0.030517578125.
      ASSERT_EQ(sample.file.left[i], static_cast<float>(c.first_frame + 7 * static_cast<int>(i)) / 32768.0f)
          << what << " frame " << i;
    }

    SampleBank bank(SampleAllocation::kNoSlack);
    SetSampleFromFile(bank, 3, sample.file, sample.settings);
    const SampleRecord& record = bank.Record(3);
    EXPECT_EQ(record.length, static_cast<std::uint32_t>(c.frames)) << what;
    EXPECT_EQ(record.start, record.data) << what;
    EXPECT_EQ(record.end, record.data + c.frames) << what;
    EXPECT_EQ(record.loop_start, record.data + c.loop_start) << what;
    EXPECT_EQ(record.loop_end, record.data + c.loop_end) << what;
    EXPECT_EQ(record.mode_flags, static_cast<std::uint32_t>(kPlayModeLoopRelease)) << what;
    // The factor is 2^(cents / 1200): -707 cents gives about 0.665 and 313 about 1.198. The file's
    // sample rate takes no part in it.
    EXPECT_EQ(FloatBits(record.rate_factor), FloatBits(static_cast<float>(std::exp2(c.cents / 1200.0)))) << what;
  }
  std::remove(path.c_str());
}

TEST(SoundFontFile, TwentyFourBitBanksJoinTheLowBytesToTheirFrames) {
  test::SoundFontSpec spec = TwoSampleBank();
  spec.samples[1].low_bytes = {0x00, 0x01, 0x80, 0xFF};
  const std::string path = WriteBank("24bit.sf2", test::BuildSoundFont(spec));
  const InstrumentSample sample = OpenInstrumentFile(path)->Select({"", std::nullopt, "High Saw"});
  ASSERT_EQ(sample.file.left.size(), 500u);
  const int low[] = {0x00, 0x01, 0x80, 0xFF, 0x00};
  for (int i = 0; i < 5; ++i) {
    // The 16-bit value is the upper part and the low byte is added unsigned: frame 1 is 2007 * 256
    // + 1 = 513793 and frame 3 is 2021 * 256 + 255 = 517631. Frame 4 has no low byte in the spec
    // and reads with zero. Values of 24 bits still fit a float exactly.
    EXPECT_EQ(sample.file.left[static_cast<std::size_t>(i)], static_cast<float>((2000 + 7 * i) * 256 + low[i]) / 8388608.0f)
        << "frame " << i;
  }
  std::remove(path.c_str());
}

TEST(SoundFontFile, BadBanksGiveOneLineErrorsNamingTheFile) {
  const std::vector<std::uint8_t> good = test::BuildSoundFont(TwoSampleBank());
  // An offset points at the first letter of the id. For a chunk such as smpl the size follows at
  // +4 and the data at +8. pdta is a list type, written after the list's size, so that size lies
  // at -4 and the word LIST at -8.
  const std::size_t pdta = test::FindFourCc(good, "pdta");
  const std::size_t smpl = test::FindFourCc(good, "smpl");
  // Sample headers are 46 bytes: a 20-byte name, then start at 20, end at 24, loop start at 28 and
  // loop end at 32. Adding 46 reaches the second header, High Saw.
  const std::size_t shdr = test::FindFourCc(good, "shdr");
  // Generator records take 4 bytes, with the amount in the last two. Record 2 is the low zone's
  // sample id, after the global loop mode and the low key range, so writing 9 there makes it name
  // sample 9.
  const std::size_t igen = test::FindFourCc(good, "igen");
  const std::size_t inst = test::FindFourCc(good, "inst");
  using Edit = std::function<void(std::vector<std::uint8_t>&)>;
  struct Case {
    const char* what;
    Edit edit;
    InstrumentSelection selection;  // empty: the error comes when the file is read
    const char* message;
  };
  // Positions in the messages count from the start of the sample data. High Saw begins at 446,
  // after the 400 frames of Low Sine and 46 frames of padding, so its loop 120..480 stands in the
  // file as 566..926 and a start of 3 lies before it. The size 46 * 3 - 2 cuts two bytes from
  // three headers, the two samples and the closing one.
  const Case cases[] = {
      {"not a RIFF file", [](auto& b) { b[0] = 'X'; }, {}, "is not a SoundFont 2 bank"},
      {"a RIFF file of another kind", [](auto& b) { std::memcpy(b.data() + 8, "WAVE", 4); }, {}, "is not a SoundFont 2 bank"},
      {"cut short", [](auto& b) { b.resize(b.size() - 100); }, {}, "is truncated: its RIFF chunk says"},
      {"a list longer than the RIFF chunk", [&](auto& b) { test::WriteWord32(b, pdta - 4, 0x7FFFFFF0u); }, {},
       "chunk 'LIST'"},
      {"sample data longer than its list", [&](auto& b) { test::WriteWord32(b, smpl + 4, 0x00FFFFFFu); }, {},
       "chunk 'smpl'"},
      {"sample headers that are no whole records", [&](auto& b) { test::WriteWord32(b, shdr + 4, 46 * 3 - 2); }, {},
       "not a whole number of 46-byte records"},
      {"a zone naming a sample that is not there",
       [&](auto& b) { b[igen + 8 + 4 * 2 + 2] = 9; }, {}, "names sample 9 of 2"},
      {"an instrument naming zones that are not there",
       [&](auto& b) { b[inst + 8 + 20] = 50; }, {}, "names zones 50.."},
      {"a sample ending past the sample data", [&](auto& b) { test::WriteWord32(b, shdr + 8 + 46 + 24, 100000); },
       {"", std::nullopt, "High Saw"}, "outside the"},
      {"a loop ending past its sample", [&](auto& b) { test::WriteWord32(b, shdr + 8 + 32, 410); },
       {"Test Flute", 40, ""}, "loop 100..410 lies outside its frames 0..400"},
      {"a loop starting before its sample", [&](auto& b) { test::WriteWord32(b, shdr + 8 + 46 + 28, 3); },
       {"", std::nullopt, "High Saw"}, "loop 3..926 lies outside its frames 446..946"},
      {"an unknown preset", {}, {"Oboe", 60, ""}, "has no preset 'Oboe'"},
      {"a key no zone plays", {}, {"Low Only", 60, ""}, "preset 'Low Only' plays nothing at key 60"},
      {"an unknown sample", {}, {"", std::nullopt, "Tuba"}, "has no sample named 'Tuba'"},
      {"no selection", {}, {"", std::nullopt, ""}, "choose a preset (and key) or a sample by name"},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes = good;
    if (c.edit) c.edit(bytes);
    const std::string path = WriteBank("bad.sf2", bytes);
    // An empty selection means that opening must fail. The case that tests the empty selection
    // itself looks the same, so it is told apart by its text, and changing that text here or in
    // the table alone sends it down the wrong branch.
    if (c.selection.preset.empty() && c.selection.sample.empty() && std::string(c.what) != "no selection") {
      ExpectOneLineNamingFile([&] { OpenInstrumentFile(path); }, path + ": ", c.message, c.what);
    } else {
      const std::unique_ptr<InstrumentFile> file = OpenInstrumentFile(path);
      ExpectOneLineNamingFile([&] { file->Select(c.selection); }, path + ": ", c.message, c.what);
    }
    std::remove(path.c_str());
  }
  ExpectOneLineNamingFile([] { OpenInstrumentFile("/no/such/bank.sf2"); }, "/no/such/bank.sf2: ", "cannot be opened",
                          "a missing file");
}

// Every prefix of a bank fails to read; banks with bytes changed at random
// read or fail, and whatever reads gives each sample or fails, always with a
// SampleFileError. The sanitizer build checks that nothing is read outside
// the data read from the file.
TEST(SoundFontFile, TruncatedAndScrambledBanksFailCleanly) {
  const std::vector<std::uint8_t> good = test::BuildSoundFont(TwoSampleBank());
  const std::string path = TempPath("scrambled.sf2");
  // Whether the file read; every sample and selection is tried when it does.
  auto reads = [&](const std::vector<std::uint8_t>& bytes) {
    test::WriteBytes(path, bytes);
    try {
      const std::unique_ptr<InstrumentFile> file = OpenInstrumentFile(path);
      for (int i = 0; i < file->SampleCount(); ++i) {
        try {
          // A sample that cannot be given does not count as a failed read; opening the file
          // decides the result.
          file->Sample(i);
        } catch (const SampleFileError&) {
        }
      }
      for (int key : {0, 60, 127}) {
        try {
          file->Select({"Test Flute", key, ""});
        } catch (const SampleFileError&) {
        }
      }
      return true;
    } catch (const SampleFileError&) {
      return false;
    } catch (const std::exception& error) {
      ADD_FAILURE() << "not a SampleFileError: " << error.what();
      return false;
    }
  };
  // If the intact bank did not read, the rejections below would prove nothing.
  ASSERT_TRUE(reads(good));
  // Every length through the headers and the preset data; the frames between
  // them in steps.
  const std::size_t frames_begin = test::FindFourCc(good, "smpl") + 8;
  const std::size_t frames_end = test::FindFourCc(good, "pdta") - 8;
  // Length 0 counts too: an empty file has to be rejected. Among the frames, steps of 61 bytes
  // save writing the file anew for each of more than 1800 lengths.
  for (std::size_t length = 0; length < good.size(); length += (length > frames_begin && length < frames_end) ? 61 : 1) {
    EXPECT_FALSE(reads(std::vector<std::uint8_t>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(length))))
        << "the first " << length << " bytes";
  }
  // The fixed seed makes each run change the same bytes, so a failing round comes back. Unsigned
  // overflow wraps and serves as the modulus 2^32.
  std::uint32_t state = 12345;
  auto next = [&] { return state = state * 1664525u + 1013904223u; };
  for (int round = 0; round < 400; ++round) {
    std::vector<std::uint8_t> bytes = good;
    // The new byte is the top one of its draw, because the low bits of such a generator repeat
    // after short periods. The right side is evaluated first, so the value is drawn before the
    // position.
    for (int k = 0; k < 4; ++k) bytes[next() % bytes.size()] = static_cast<std::uint8_t>(next() >> 24);
    reads(bytes);
  }
  std::remove(path.c_str());
}

// A sample folder with a looped and an unlooped WAV file.
struct SfzFolder {
  std::string folder = TempPath("sfz");
  SfzFolder() {
    std::system(("mkdir -p '" + folder + "/samples'").c_str());
    // The second number is the last frame played, so 10..89 is a loop of 80 frames and reads back
    // with an end of 90.
    test::WriteBytes(folder + "/samples/looped.wav", test::BuildWav(NumberedFrames(100, 10), test::WavLoop{10, 89}));
    test::WriteBytes(folder + "/samples/plain.wav", test::BuildWav(NumberedFrames(200, -500)));
  }
  std::string Write(const std::string& name, const std::string& text) const {
    const std::string path = folder + "/" + name;
    test::WriteBytes(path, std::vector<std::uint8_t>(text.begin(), text.end()));
    return path;
  }
};

TEST(SfzFile, RegionsInheritTheirOpcodesAndReachTheRecordAsWritten) {
  const SfzFolder samples;
  // Each group starts again from the global values: the second keeps loop_sustain but not the
  // first group's keys. default_path is put before the sample names. key=d6 sets low key, high key
  // and root together to 86, over the group's 60, 127 and 72. The block comment crosses a line end
  // between a group's opcodes and its region.
  const std::string path = samples.Write("piano.sfz",
                                         "// a comment\n"
                                         "#define $LAST 149\n"
                                         "<control> default_path=samples/\n"
                                         "<global> loop_mode=loop_sustain amp_veltrack=0\n"
                                         "<group> lokey=0 hikey=59 pitch_keycenter=c3 /* a\n"
                                         "block comment */ <region> sample=looped.wav\n"
                                         "<group> lokey=60 hikey=127 pitch_keycenter=72\n"
                                         "<region> sample=plain.wav loop_start=20 loop_end=$LAST offset=5 end=180\n"
                                         "<region> key=d6 sample=plain.wav loop_mode=no_loop trigger=release\n"
                                         "<region> sample=plain.wav amp_veltrack=1\n");
  struct Case {
    int region;
    const char* sample;
    int key_low, key_high, root_key;
    std::int32_t start, end;
    int play_mode;
    std::int32_t loop_start, loop_end;
  };
  // For the second region end=180 becomes 181 and loop_end=149 becomes 150, the frames after the
  // last. With no_loop the third region's loop fields span the entire sample, 0..200.
  const Case cases[] = {
      // the loop from the file's sampler chunk (last frame 89), the group's keys and root
      {0, "samples/looped.wav", 0, 59, 48, 0, 100, kPlayModeLoopRelease, 10, 90},
      // loop_end and end are written inclusive
      {1, "samples/plain.wav", 60, 127, 72, 5, 181, kPlayModeLoopRelease, 20, 150},
      {2, "samples/plain.wav", 86, 86, 86, 0, 200, kPlayModeEnd, 0, 200},
  };
  const SfzInstrument instrument = ReadSfzFile(path);
  ASSERT_EQ(instrument.regions.size(), 4u);
  EXPECT_EQ(instrument.ignored, (std::vector<std::string>{"amp_veltrack", "trigger"}));
  const std::unique_ptr<InstrumentFile> file = OpenInstrumentFile(path);
  ASSERT_EQ(file->Warnings().size(), 1u);
  EXPECT_EQ(file->Warnings()[0], path + ": ignored (not supported): amp_veltrack, trigger");
  for (const Case& c : cases) {
    const SfzRegion& region = instrument.regions[static_cast<std::size_t>(c.region)];
    EXPECT_EQ(region.sample, c.sample) << c.region;
    EXPECT_EQ(region.key_low, c.key_low) << c.region;
    EXPECT_EQ(region.key_high, c.key_high) << c.region;
    const InstrumentSample sample = file->Sample(c.region);
    EXPECT_EQ(sample.root_key, c.root_key) << c.region;
    SampleBank bank(SampleAllocation::kNoSlack);
    SetSampleFromFile(bank, 0, sample.file, sample.settings);
    const SampleRecord& record = bank.Record(0);
    EXPECT_EQ(record.start, record.data + c.start) << c.region;
    EXPECT_EQ(record.end, record.data + c.end) << c.region;
    EXPECT_EQ(record.loop_start, record.data + c.loop_start) << c.region;
    EXPECT_EQ(record.loop_end, record.data + c.loop_end) << c.region;
    // The play mode sits in the low byte; the other flag bits are not compared here.
    EXPECT_EQ(record.mode_flags & 0xFFu, static_cast<std::uint32_t>(c.play_mode)) << c.region;
  }
  const InstrumentSample low = file->Select({"", 40, ""});
  EXPECT_EQ(low.name, "samples/looped.wav");
  EXPECT_DOUBLE_EQ(low.tune_cents, -800.0);
  // Three regions use plain.wav; the first in file order is taken, recognisable by its offset of
  // 5.
  EXPECT_EQ(file->Select({"", std::nullopt, "samples/plain.wav"}).settings.start_frame, 5);
}

TEST(SfzFile, BadInstrumentsGiveOneLineErrorsNamingTheFileAndLine) {
  const SfzFolder samples;
  struct Case {
    const char* what;
    std::string text;
    std::string where;  // after the path
    const char* message;
    std::optional<int> key;  // the error comes when this key is taken
  };
  const Case cases[] = {
      {"a missing sample", "<region> sample=samples/looped.wav hikey=60\n<region>\nsample=gone.wav\n", ":2: ",
       "sample 'gone.wav': ", 127},
      {"a loop past the sample", "<region> sample=samples/plain.wav loop_start=0 loop_end=200\n", ":1: ",
       "loop 0..201 lies outside the 200 frames of 'samples/plain.wav'", 60},
      {"an end past the sample", "<region> sample=samples/plain.wav end=999\n", ":1: ",
       "offset/end play frames 0..1000, outside the 200 frames", 60},
      {"a number that is none", "<region> sample=samples/plain.wav\nloop_start=abc\n", ":2: ",
       "loop_start 'abc' is not a whole number", std::nullopt},
      {"a key that is none", "<region> sample=samples/plain.wav lokey=h4\n", ":1: ", "lokey 'h4' is not a key",
       std::nullopt},
      {"an unknown loop mode", "<region> sample=samples/plain.wav loop_mode=forever\n", ":1: ",
       "loop_mode 'forever' is not", std::nullopt},
      {"an unclosed header", "<region sample=samples/plain.wav\n", ":1: ", "has no closing '>'", std::nullopt},
      {"an opcode before any header", "sample=samples/plain.wav\n", ":1: ", "stands before any header", std::nullopt},
      {"text that is no opcode", "<region> sample=samples/plain.wav\nlokey 3\n", ":2: ", "expected opcode=value",
       std::nullopt},
      {"a region without a sample", "<group> lokey=3\n<region> hikey=9\n", ":2: ", "region has no sample",
       std::nullopt},
      {"no regions", "<group> sample=samples/plain.wav\n", ": ", "has no regions", std::nullopt},
      {"a key no region plays", "<region> sample=samples/plain.wav hikey=50\n", ": ", "no region that plays key 60",
       60},
  };
  for (const Case& c : cases) {
    const std::string path = samples.Write("bad.sfz", c.text);
    if (c.key) {
      // Opening must succeed here, so it stays outside the check: a region with a bad sample does
      // not stop the instrument from opening.
      const std::unique_ptr<InstrumentFile> file = OpenInstrumentFile(path);
      ExpectOneLineNamingFile([&] { file->Select({"", c.key, ""}); }, path + c.where, c.message, c.what);
    } else {
      ExpectOneLineNamingFile([&] { OpenInstrumentFile(path); }, path + c.where, c.message, c.what);
    }
  }
}

TEST(SfzFile, KeysAreNumbersOrNoteNames) {
  // A name counts 12 keys per octave from c-1 = 0, so c4 is 5 * 12 = 60 and g9 is 10 * 12 + 7 =
  // 127. Trailing text spoils a number.
  const std::pair<const char*, std::optional<int>> cases[] = {
      {"60", 60}, {"c4", 60}, {"C4", 60}, {"c#4", 61}, {"db4", 61}, {"a-1", 9}, {"c-1", 0}, {"g9", 127},
      {"h4", std::nullopt}, {"c", std::nullopt}, {"60x", std::nullopt}, {"", std::nullopt}};
  // The optional keeps key 0, from c-1, apart from text that is no key.
  for (const auto& [text, key] : cases) EXPECT_EQ(SfzKeyNumber(text), key) << text;
}

}  // namespace
}  // namespace kestrel
