#pragma once
// Expected output written as frame numbers: runs of consecutive frames and
// stretches of silence (-1), and a comparison that shows where two sequences
// part.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <sstream>
#include <vector>

namespace kestrel::test {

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
  // Silence up to `samples` entries in all.
  FrameSequence& SilenceTo(std::int32_t samples) {
    return samples > Size() ? Silence(samples - Size()) : *this;
  }
  // Repeats the last `samples` entries `times` more times.
  FrameSequence& Again(std::int32_t samples, std::int32_t times = 1) {
    const std::vector<std::int32_t> tail(m_frames.end() - samples, m_frames.end());
    for (std::int32_t i = 0; i < times; ++i) m_frames.insert(m_frames.end(), tail.begin(), tail.end());
    return *this;
  }
  // Run(first, last) over and over, cut at `samples` entries in all (also
  // when the sequence is already longer).
  FrameSequence& LoopTo(std::int32_t first, std::int32_t last, std::int32_t samples) {
    while (Size() < samples) Run(first, last);
    m_frames.resize(static_cast<std::size_t>(samples));
    return *this;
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
