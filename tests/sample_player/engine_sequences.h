#pragma once
// Expected output of the engine cases, written as frame numbers: runs of
// consecutive frames and stretches of silence, as FrameNumbers reports them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <sstream>
#include <vector>

#include "host/sample_bank.h"

namespace kestrel::test {

// Record settings with every point given: play mode, start, end (exclusive),
// loop start and loop end (exclusive).
inline SampleSettings Points(int play_mode, std::int32_t start, std::int32_t end, std::int32_t loop_start,
                      std::int32_t loop_end, SampleLoopMode loop_mode = SampleLoopMode::kForward) {
  SampleSettings settings;
  settings.play_mode = play_mode;
  settings.start_frame = start;
  settings.end_frame = end;
  settings.loop_start_frame = loop_start;
  settings.loop_end_frame = loop_end;
  settings.loop_mode = loop_mode;
  return settings;
}


class FrameSequence {
 public:
  // Frames first, first +- 1, ..., last (either direction), both included.
  FrameSequence& Run(std::int32_t first, std::int32_t last) {
    const std::int32_t step = last >= first ? 1 : -1;
    for (std::int32_t frame = first;; frame += step) {
      m_frames.push_back(frame);
      if (frame == last) break;
    }
    return *this;
  }
  FrameSequence& Frames(std::initializer_list<std::int32_t> frames) {
    m_frames.insert(m_frames.end(), frames);
    return *this;
  }
  FrameSequence& Silence(std::int32_t samples) {
    m_frames.insert(m_frames.end(), static_cast<std::size_t>(samples), -1);
    return *this;
  }
  // Repeats the last `samples` entries `times` more times.
  FrameSequence& Again(std::int32_t samples, std::int32_t times = 1) {
    const std::vector<std::int32_t> tail(m_frames.end() - samples, m_frames.end());
    for (std::int32_t i = 0; i < times; ++i) m_frames.insert(m_frames.end(), tail.begin(), tail.end());
    return *this;
  }
  // Silence up to `samples` entries in all.
  FrameSequence& SilenceTo(std::int32_t samples) {
    return Silence(samples - static_cast<std::int32_t>(m_frames.size()));
  }

  std::int32_t Size() const { return static_cast<std::int32_t>(m_frames.size()); }
  const std::vector<std::int32_t>& Frames() const { return m_frames; }

 private:
  std::vector<std::int32_t> m_frames;
};

// Equal sequences, or the first sample where they differ with its neighbourhood.
template <class T>
::testing::AssertionResult SameSamples(const std::vector<T>& actual, const std::vector<T>& expected) {
  const std::size_t common = std::min(actual.size(), expected.size());
  std::size_t first = common;
  for (std::size_t i = 0; i < common; ++i) {
    if (!(actual[i] == expected[i])) {
      first = i;
      break;
    }
  }
  if (first == common && actual.size() == expected.size()) return ::testing::AssertionSuccess();
  std::ostringstream text;
  text << "sizes " << actual.size() << " and " << expected.size() << ", first difference at sample "
       << first << "\n  actual:  ";
  const std::size_t from = first >= 4 ? first - 4 : 0;
  for (std::size_t i = from; i < std::min(actual.size(), first + 8); ++i) text << actual[i] << ' ';
  text << "\n  expected:";
  for (std::size_t i = from; i < std::min(expected.size(), first + 8); ++i) text << ' ' << expected[i];
  text << "\n  (from sample " << from << ")";
  return ::testing::AssertionFailure() << text.str();
}

}  // namespace kestrel::test
