#pragma once
// The fixture every envelope test shares: rigs at the block size the test is
// instantiated with, expected values checked at chosen samples, and no heap
// allocation on the audio path in any of them.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "envelope_rig.h"
#include "support/block_size_name.h"

namespace kestrel::test {

struct Checkpoint {
  int sample;
  float value;
};

// A linear segment from a to b over n samples, i samples in.
inline float Linear(float a, float b, int i, int n) {
  return a + (b - a) * (static_cast<float>(i) / static_cast<float>(n));
}

class EnvelopeTest : public ::testing::TestWithParam<int> {
 protected:
  EnvelopeRig& MakeRig(const EnvelopePatch& patch, RigOptions options = {}) {
    options.block_frames = GetParam();
    m_rigs.push_back(std::make_unique<EnvelopeRig>(patch, options));
    return *m_rigs.back();
  }

  void TearDown() override {
    if (!m_rigs.empty()) {
      EXPECT_EQ(m_rigs.front()->AudioPathAllocations(), 0u) << "allocations on the audio path";
    }
  }

  static void ExpectCheckpoints(const std::vector<float>& out,
                                const std::vector<Checkpoint>& checkpoints,
                                float tolerance = 2e-6f) {
    for (const Checkpoint& point : checkpoints) {
      ASSERT_LT(point.sample, static_cast<int>(out.size()));
      EXPECT_NEAR(out[point.sample], point.value, tolerance) << "at sample " << point.sample;
    }
  }

 private:
  std::vector<std::unique_ptr<EnvelopeRig>> m_rigs;
};

// Start Level 0.15, twelve 10-sample linear segments through these levels.
inline constexpr float kStartLevel = 0.15f;
inline constexpr std::array<float, 12> kLevels = {0.8f, 0.4f, 0.6f, 0.2f,  0.9f,  0.3f,
                                                  0.7f, 0.1f, 0.5f, 0.25f, 0.75f, 0.05f};

inline float LevelPoint(int point) { return point == 0 ? kStartLevel : kLevels[point - 1]; }

inline EnvelopePatch TenSampleSegments() {
  EnvelopePatch patch;
  patch.start_level = kStartLevel;
  patch.levels = kLevels;
  patch.times.fill(TimeForFrames(10));
  return patch;
}

// The value of the ten-sample envelope started at sample 0, i samples in (i < 120).
inline float FirstPass(int i) {
  const int segment = i / 10;
  return Linear(LevelPoint(segment), LevelPoint(segment + 1), i % 10, 10);
}

}  // namespace kestrel::test
