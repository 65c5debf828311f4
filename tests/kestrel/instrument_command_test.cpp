/*
 * Builds small instruments at run time, runs the bank, render and loops commands on them, and
 * checks the listings, warnings and loop measurements that come back. The samples are sines with a
 * period of 50 frames, so the size of the jump at a loop's seam follows from its loop points
 * alone. One SoundFont bank serves both the listing test and the survey test; changing its
 * samples, their order or their loop points changes the expected values in both. The survey is
 * called directly where single measures matter, and through the command line where the exit code
 * and report do.
 */
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "host/module_library.h"
#include "kestrel/tool_runner.h"
#include "support/instrument_writer.h"
#include "tools/kestrel/loop_survey.h"

namespace kestrel::tool::test {
namespace {

using kestrel::test::Generator;

// The wave starts at zero, so with a period of 50 each multiple of 50 frames is a rising zero
// crossing. The peak of 20000 stays inside the 16-bit range.
std::vector<std::int16_t> Sine(int frames, double period_frames) {
  std::vector<std::int16_t> out;
  for (int n = 0; n < frames; ++n) out.push_back(static_cast<std::int16_t>(std::lround(20000.0 * std::sin(2 * M_PI * n / period_frames))));
  return out;
}

// "Sine Loop" loops ten whole periods, so its seam moves like the rest of
// the loop; "Jump Loop" ends its loop near a crest, so its seam jumps from
// there to the loop start at a zero; "One Shot" is not looped.
std::string WriteSurveyBank(const std::string& folder) {
  kestrel::test::SoundFontSpec spec;
  spec.samples.push_back({"Sine Loop", Sine(2000, 50), 500, 1000, 44100, 60, 0});
  // Frame 1011, the last one before the end at 1012, is 11 frames into a period and holds about
  // 19646, while frame 500 holds 0. The seam therefore drops by almost 20000, where neighbouring
  // frames differ by at most about 2500.
  spec.samples.push_back({"Jump Loop", Sine(2000, 50), 500, 1012, 44100, 60, 0});
  spec.samples.push_back({"One Shot", Sine(300, 50), 0, 0, 44100, 60, 0});
  // The three zones cover keys 0 to 127 without a gap or overlap, so a key picks exactly one
  // sample. The sample ids are positions in spec.samples, which is why the order of the samples
  // above matters.
  spec.instruments.push_back({"Tones",
                              {{kestrel::test::KeyRange(0, 59), Generator(kestrel::test::kGenSampleModes, 1),
                                Generator(kestrel::test::kGenSampleId, 0)},
                               {kestrel::test::KeyRange(60, 99), Generator(kestrel::test::kGenSampleModes, 3),
                                Generator(kestrel::test::kGenSampleId, 1)},
                               {kestrel::test::KeyRange(100, 127), Generator(kestrel::test::kGenSampleId, 2)}}});
  // The 3 and the 0 come back in the listing as "0:3", and the generator's 0 is the position of
  // the instrument in spec.instruments.
  spec.presets.push_back({"Tones", 3, 0, {{Generator(kestrel::test::kGenInstrument, 0)}}});
  const std::string path = folder + "/tones.sf2";
  kestrel::test::WriteBytes(path, kestrel::test::BuildSoundFont(spec));
  return path;
}

TEST(KestrelBank, ListsSamplesAndPresetKeyRangesAsTextAndJson) {
  const std::string bank = WriteSurveyBank(FreshFolder("bank_list"));
  const ToolRun text = RunTool({"bank", bank});
  ASSERT_EQ(text.exit_code, 0) << text.err;
  EXPECT_EQ(text.err, "");
  for (const std::string row : {"    0  Sine Loop                     2000  44100  1   60         0      2000       500      1000  forward",
                                "    2  One Shot                       300  44100  1   60         0       300         0       300  none",
                                "  0:3   Tones                    keys 0-127",
                                "           60-99  Tones                  Jump Loop"}) {
    // The added newline ties the row to the end of its line, so extra text after the last column
    // fails the check.
    EXPECT_NE(text.out.find(row + "\n"), std::string::npos) << row << "\n in\n" << text.out;
  }
  const ToolRun json = RunTool({"bank", bank, "--json"});
  ASSERT_EQ(json.exit_code, 0) << json.err;
  for (const std::string item :
       {"{\"index\": 1, \"name\": \"Jump Loop\", \"frames\": 2000, \"rate_hz\": 44100, \"channels\": 1, \"root_key\": 60, "
        "\"start\": 0, \"end\": 2000, \"loop_start\": 500, \"loop_end\": 1012, \"loop_mode\": \"forward\"}",
        "{\"keys\": [100, 127], \"instrument\": \"Tones\", \"sample\": \"One Shot\"}"}) {
    EXPECT_NE(json.out.find(item), std::string::npos) << item << "\n in\n" << json.out;
  }

  // Key 64 falls in the zone 60-99, which selects Jump Loop. Its root key is 60, so the tuning is
  // 4 semitones, or 400 cents.
  const ToolRun pick = RunTool({"bank", bank, "--preset", "Tones", "--key", "64"});
  ASSERT_EQ(pick.exit_code, 0) << pick.err;
  EXPECT_NE(pick.out.find("sample:      Jump Loop\n"), std::string::npos) << pick.out;
  EXPECT_NE(pick.out.find("loop:        500..1012 forward\n"), std::string::npos) << pick.out;
  EXPECT_NE(pick.out.find("tuning:      400.00 cents"), std::string::npos) << pick.out;

  // Cuts off the four characters of ".sf2" to name a file that was never written, in a folder that
  // does exist.
  const std::string gone = bank.substr(0, bank.size() - 4) + "_gone.sf2";
  const ToolRun missing = RunTool({"bank", gone});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err.rfind("kestrel: " + gone + ": cannot be opened", 0), 0u) << missing.err;
  EXPECT_EQ(std::count(missing.err.begin(), missing.err.end(), '\n'), 1) << missing.err;
}

TEST(KestrelBank, ListsSfzRegionsAndNamesIgnoredOpcodesOnce) {
  const std::string folder = FreshFolder("bank_sfz");
  // The WAV loop names its last frame, 299, while the listing gives the frame after it, 300.
  kestrel::test::WriteBytes(folder + "/tone.wav", kestrel::test::BuildWav(Sine(400, 50), kestrel::test::WavLoop{100, 299}));
  // Both regions carry the unsupported opcode with different values, yet it must be named once.
  // The second region also moves the root key to 70 and turns off the loop stored in the WAV file,
  // so its row shows the whole sample, 0 to 400, and "none".
  WriteFile(folder + "/tone.sfz", "<region> sample=tone.wav ampeg_release=0.3\n<region> sample=tone.wav ampeg_release=1 "
                                  "key=70 loop_mode=no_loop\n");
  const ToolRun run = RunTool({"bank", folder + "/tone.sfz"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // Comparing the whole stream rather than searching it makes a second mention of the opcode fail.
  EXPECT_EQ(run.err, "kestrel: " + folder + "/tone.sfz: ignored (not supported): ampeg_release\n");
  EXPECT_NE(run.out.find("    0  tone.wav                       400  44100  1   60         0       400       100       300  forward\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("    1  tone.wav                       400  44100  1   70         0       400         0       400  none\n"),
            std::string::npos)
      << run.out;
}

TEST(KestrelRender, PlaysAnSfzRegionAndWarnsOnceAboutIgnoredOpcodes) {
  const std::string folder = FreshFolder("render_sfz");
  kestrel::test::WriteBytes(folder + "/tone.wav", kestrel::test::BuildWav(Sine(400, 50), kestrel::test::WavLoop{100, 299}));
  // The opcode is set in the group and again in the region, so a warning for each place would give
  // two lines.
  WriteFile(folder + "/tone.sfz", "<group> ampeg_release=0.3 pitch_keycenter=60\n<region> sample=tone.wav ampeg_release=1\n");
  WriteFile(folder + "/patch.toml",
            "duration = 0.1\n[[instance]]\nname = \"p\"\nmodule = \"sample_player\"\n[instance.pins]\n"
            "\"Active\" = \"ON\"\n\"Gate/Trigger\" = 10\n[[bank.slot]]\nslot = 0\nfile = \"tone.sfz\"\nkey = 72\n"
            "[[connect]]\nfrom = \"bank\"\nto = \"p.>Kestrel_Sample Link\"\n[[output]]\nname = \"tone\"\nfrom = \"p.Left\"\n");
  const ToolRun run = RunTool({"render", folder + "/patch.toml", "-o", folder + "/out"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // The warning starts with the patch's path and then names the instrument file; what stands
  // between the two is left open here.
  EXPECT_EQ(run.err.rfind("kestrel: " + folder + "/patch.toml:", 0), 0u) << run.err;
  EXPECT_NE(run.err.find(": warning: " + folder + "/tone.sfz: ignored (not supported): ampeg_release\n"), std::string::npos)
      << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_NE(run.out.find(folder + "/out/tone.wav"), std::string::npos) << run.out;
}

TEST(LoopSurvey, MeasuresSeamsAgainstTheLoopsOwnStepsWithoutFindings) {
  SurveyOptions options;
  options.path = WriteSurveyBank(FreshFolder("survey"));
  options.player_library = host::ModulePath("sample_player");
  const SurveyResult result = RunLoopSurvey(options);
  // One Shot has no loop, so it is neither counted nor reported as skipped.
  EXPECT_EQ(result.looped_samples, 2);
  EXPECT_TRUE(result.skipped.empty());
  // Each looped sample is measured once in each survey case.
  ASSERT_EQ(result.measures.size(), 2 * SurveyCases().size());
  for (const SeamMeasure& m : result.measures) {
    const std::string what = m.sample_name + " " + CaseName(m.survey_case);
    // This holds for Jump Loop as well: a large jump that is already in the file is not a finding.
    EXPECT_FALSE(m.IsFinding()) << what << ": bound used " << m.bound_use;
    EXPECT_GE(m.seams, 2) << what;
    EXPECT_GT(m.typical_step, 0.0) << what;
    if (m.sample_name == "Sine Loop") {
      EXPECT_LT(m.SeamRatio(), 1.5) << what;
      EXPECT_LT(m.FileSeamRatio(), 1.5) << what;
    } else if (m.survey_case.loop_mode == SampleLoopMode::kForward && !m.survey_case.zero_cross) {
      EXPECT_GT(m.FileSeamRatio(), 6.0) << what;
      EXPECT_GT(m.SeamRatio(), 3.0) << what;
      EXPECT_LT(m.BeyondFileRatio(), 1.5) << what;
    }
  }

  std::set<int> surveyed;
  for (int shard = 0; shard < 2; ++shard) {
    options.shard_index = shard;
    // With two shards a sample belongs to the one its index leaves as remainder: Sine Loop (0) to
    // shard 0, Jump Loop (1) to shard 1. The set compared after the loop shows that together they
    // miss neither.
    options.shard_count = 2;
    for (const SeamMeasure& m : RunLoopSurvey(options).measures) {
      EXPECT_EQ(m.sample_index % 2, shard) << m.sample_name;
      surveyed.insert(m.sample_index);
    }
  }
  EXPECT_EQ(surveyed, (std::set<int>{0, 1}));
}

TEST(LoopSurvey, ANaNInTheLoopIsAFindingAndFailsTheCommand) {
  const std::string folder = FreshFolder("survey_nan");
  std::vector<float> frames(600);
  for (std::size_t n = 0; n < frames.size(); ++n) frames[n] = static_cast<float>(0.5 * std::sin(2 * M_PI * n / 50.0));
  // Frame 450 lies inside the loop of 100 to 499, so playback meets the NaN while looping.
  frames[450] = std::numeric_limits<float>::quiet_NaN();
  SF_INFO info{};
  info.samplerate = 44100;
  info.channels = 1;
  // Samples are stored as floats because 16-bit integers cannot hold a NaN.
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* file = sf_open((folder + "/nan.wav").c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  ASSERT_EQ(sf_writef_float(file, frames.data(), 600), 600);
  // Closing completes the file, which has to happen before the command reads it.
  sf_close(file);
  WriteFile(folder + "/nan.sfz", "<region> sample=nan.wav loop_start=100 loop_end=499\n");

  const ToolRun run = RunTool({"loops", folder + "/nan.sfz", "--svg", folder + "/seams.svg"});
  EXPECT_EQ(run.exit_code, 1) << run.out << run.err;
  // The total and the NaN count must be equal: one looped sample gives one finding in each survey
  // case, all of the same kind.
  EXPECT_NE(run.out.find("findings: " + std::to_string(SurveyCases().size()) + " (NaN or infinity: " +
                         std::to_string(SurveyCases().size())),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("  1. FINDING #0 'nan.wav'"), std::string::npos) << run.out;
  const std::string svg = ReadFile(folder + "/seams.svg");
  EXPECT_EQ(svg.rfind("<svg xmlns=\"http://www.w3.org/2000/svg\"", 0), 0u);
  // The last 7 characters are the closing tag and its newline, so a drawing cut short fails even
  // though its start is right.
  EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
}

}  // namespace
}  // namespace kestrel::tool::test
