// Every bundled example rendered as a user renders it, and its audio checked
// for what the example shows.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <string>
#include <vector>

#include "kestrel/tool_runner.h"

namespace kestrel::tool::test {
namespace {

struct Channel {
  double sample_rate = 0.0;
  std::vector<float> samples;
};

// The first channel of a rendered file.
Channel ReadFirstChannel(const std::string& path) {
  Channel channel;
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) {
    ADD_FAILURE() << path << ": " << sf_strerror(nullptr);
    return channel;
  }
  std::vector<float> interleaved(static_cast<std::size_t>(info.frames) * info.channels);
  sf_readf_float(file, interleaved.data(), info.frames);
  sf_close(file);
  channel.sample_rate = info.samplerate;
  for (std::size_t i = 0; i < interleaved.size(); i += info.channels) channel.samples.push_back(interleaved[i]);
  return channel;
}

// RMS level in dBFS of the samples in [from, to) seconds.
double LevelDb(const Channel& channel, double from_seconds, double to_seconds) {
  const auto first = static_cast<std::size_t>(from_seconds * channel.sample_rate);
  const auto last = std::min(channel.samples.size(), static_cast<std::size_t>(to_seconds * channel.sample_rate));
  double sum = 0.0;
  for (std::size_t i = first; i < last; ++i) sum += static_cast<double>(channel.samples[i]) * channel.samples[i];
  const double rms = last > first ? std::sqrt(sum / static_cast<double>(last - first)) : 0.0;
  return rms > 0.0 ? 20.0 * std::log10(rms) : -400.0;
}

Channel Render(const std::string& example, const std::string& output) {
  const std::string out = FreshFolder("example_" + example);
  const ToolRun run = RunTool({"render", ExamplePath(example), "-o", out});
  EXPECT_EQ(run.exit_code, 0) << example << ": " << run.err;
  return ReadFirstChannel(out + "/" + output + ".wav");
}

// Notes end in a release: the last 50 ms are silent (below -60 dBFS) and the
// loudness falls steadily from the release on, with no jump at the end.
TEST(Examples, NotesEndInAReleaseAndTheEndIsSilent) {
  struct Case {
    const char* example;
    const char* output;
    double release_seconds, release_length_seconds;
  };
  const Case cases[] = {
      {"default.toml", "voice", 1.6, 0.3},
      {"alternating_loops.toml", "pad", 1.2, 0.22},
      {"loop_shift.toml", "steps", 1.2, 0.22},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.example);
    const Channel audio = Render(c.example, c.output);
    ASSERT_FALSE(audio.samples.empty());
    const double end = static_cast<double>(audio.samples.size()) / audio.sample_rate;
    EXPECT_LT(LevelDb(audio, end - 0.05, end), -60.0);
    EXPECT_GT(LevelDb(audio, c.release_seconds - 0.1, c.release_seconds), -20.0) << "the note sounds before its release";
    double previous = LevelDb(audio, c.release_seconds, c.release_seconds + 0.02);
    for (double t = c.release_seconds + 0.02; t + 0.02 <= c.release_seconds + c.release_length_seconds; t += 0.02) {
      const double level = LevelDb(audio, t, t + 0.02);
      EXPECT_LT(level, previous + 0.5) << "the release grows louder at " << t << " s";
      previous = level;
    }
    EXPECT_LT(LevelDb(audio, c.release_seconds + c.release_length_seconds, end), -60.0);
  }
}

}  // namespace
}  // namespace kestrel::tool::test
