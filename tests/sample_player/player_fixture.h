#pragma once
// The shared fixture of the sample-player tests: one player instance driven
// by the reference host, its link pin fed by a sample bank stand-in, run at
// the block size the test is instantiated with. Events are queued at
// explicit sample clocks, so a case renders the same samples at every block
// size; bank edits made after Start reach the link pin at the host's clock.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/allocation_counter.h"
#include "host/instance.h"
#include "host/module_library.h"
#include "host/sample_bank.h"
#include "host/thread_float_state.h"
#include "host_frame/host_event.h"
#include "host_frame/opcodes.h"
#include "support/block_size_name.h"
#include "support/float_bits.h"
#include "support/frame_sequence.h"

namespace kestrel::test {

// The player's pins by DSP number (equal to their list index).
namespace player_pin {
inline constexpr std::int32_t kLink = 0;
inline constexpr std::int32_t kRate = 1;
inline constexpr std::int32_t kGate = 2;
inline constexpr std::int32_t kSampleNumber = 3;
inline constexpr std::int32_t kLeft = 4;
inline constexpr std::int32_t kRight = 5;
inline constexpr std::int32_t kRootPitch = 6;
inline constexpr std::int32_t kModAccuracy = 7;
inline constexpr std::int32_t kWaveQuality = 8;
inline constexpr std::int32_t kActive = 9;
inline constexpr std::int32_t kPlayParams = 10;
inline constexpr std::int32_t kUserLoopMode = 11;
inline constexpr std::int32_t kUserPlayMode = 12;
inline constexpr std::int32_t kUserStart = 13;
inline constexpr std::int32_t kUserEnd = 14;
inline constexpr std::int32_t kUserLoopStart = 15;
inline constexpr std::int32_t kUserLoopEnd = 16;
inline constexpr std::int32_t kUserLoopFraction = 17;
inline constexpr std::int32_t kUserZeroCross = 18;
inline constexpr std::int32_t kLoopShiftIndex = 19;
inline constexpr std::int32_t kStartShift = 20;
inline constexpr std::int32_t kPositionMode = 21;
inline constexpr std::int32_t kPosition = 22;
}  // namespace player_pin

// Block sizes the fixture cases run at.
inline const std::vector<std::int32_t> kPlayerBlockSizes = {1, 8, 64, 4096};
// Cases that act between two renders (a bank edit, an event queued after
// rendering up to its clock) do so at multiples of kBankEditGrain, where a
// call starts only at the block sizes that divide it.
inline constexpr std::uint32_t kBankEditGrain = 64;
inline const std::vector<std::int32_t> kEditGrainBlockSizes = {1, 8, 64};

// A percentage pin value for a shown percentage: the pin carries a tenth.
inline float Percent(float shown) { return shown / 10.0f; }
// A ratio pin value for a shown ratio.
inline float Ratio(float shown) { return shown / 10.0f; }

// Record settings with every point given: play mode, start, end (exclusive),
// loop start and loop end (exclusive).
inline SampleSettings Points(int play_mode, std::int32_t start, std::int32_t end,
                             std::int32_t loop_start, std::int32_t loop_end,
                             SampleLoopMode loop_mode = SampleLoopMode::kForward) {
  SampleSettings settings;
  settings.play_mode = play_mode;
  settings.start_frame = start;
  settings.end_frame = end;
  settings.loop_start_frame = loop_start;
  settings.loop_end_frame = loop_end;
  settings.loop_mode = loop_mode;
  return settings;
}

// Frames whose value names their index: frame i holds i + 1.
inline std::vector<float> NumberedFrames(std::int32_t length) {
  std::vector<float> frames(static_cast<std::size_t>(length));
  for (std::int32_t i = 0; i < length; ++i) frames[static_cast<std::size_t>(i)] = static_cast<float>(i + 1);
  return frames;
}

// Frame i holds -(i + 1).
inline std::vector<float> NegativeNumberedFrames(std::int32_t length) {
  std::vector<float> frames = NumberedFrames(length);
  for (float& frame : frames) frame = -frame;
  return frames;
}

// Numbered frames with a sign per frame: '+' makes frame i hold i + 1, '-'
// -(i + 1), 'z' +0.0 and 'n' -0.0.
inline std::vector<float> SignedFrames(const char* signs) {
  std::vector<float> frames;
  for (std::int32_t i = 0; signs[i] != '\0'; ++i) {
    const float magnitude = static_cast<float>(i + 1);
    switch (signs[i]) {
      case '-': frames.push_back(-magnitude); break;
      case 'z': frames.push_back(0.0f); break;
      case 'n': frames.push_back(-0.0f); break;
      default: frames.push_back(magnitude); break;
    }
  }
  return frames;
}

// The frame index a numbered output sample came from; -1 for silence.
inline std::int32_t FrameNumberOf(float sample) {
  if (sample == 0.0f) return -1;
  return static_cast<std::int32_t>(sample < 0.0f ? -sample : sample) - 1;
}

inline std::vector<std::int32_t> FrameNumbers(const std::vector<float>& samples) {
  std::vector<std::int32_t> numbers;
  numbers.reserve(samples.size());
  for (float sample : samples) numbers.push_back(FrameNumberOf(sample));
  return numbers;
}

inline std::shared_ptr<host::ModuleLibrary> PlayerLibrary() {
  static const std::shared_ptr<host::ModuleLibrary> library =
      host::ModuleLibrary::Load(host::ModulePath("sample_player"));
  return library;
}

struct Rendered {
  std::vector<float> left;
  std::vector<float> right;
  std::vector<float> position;
};

struct PlayerOptions {
  float sample_rate = 44100.0f;
  // 0: the block size of the case (CaseBlockSize).
  std::int32_t block_size_frames = 0;
  // "Active" ON unless a case wants the module's default.
  bool active = true;
  bool link_bank = true;
  // The host thread's floating-point state at every call into the player.
  std::optional<host::ThreadFloatState> thread_float_state = std::nullopt;
};

// A player fixture whose cases say their own block size; PlayerTest below
// takes it from the test parameter.
class PlayerFixture : public ::testing::Test {
 protected:
  PlayerFixture() : m_bank(std::make_unique<SampleBank>(SampleAllocation::kNoSlack)) {}

  virtual std::int32_t CaseBlockSize() const = 0;

  void TearDown() override { ExpectCleanAudioPath(); }

  void ExpectCleanAudioPath() {
    if (m_player) {
      EXPECT_EQ(host::AudioPathAllocationCount(), 0u)
          << "allocations during process calls or event deliveries";
      EXPECT_EQ(m_player->Log().DroppedCount(), 0u);
    }
  }

  // A fresh bank and no player, for the next row of a table of cases.
  void Reset() {
    ExpectCleanAudioPath();
    m_player.reset();
    m_bank = std::make_unique<SampleBank>(SampleAllocation::kNoSlack);
    m_start_feeds.clear();
    m_pending_left.clear();
    m_pending_right.clear();
    m_pending_position.clear();
    m_rendered_frames = 0;
  }

  std::int32_t BlockSize() const { return m_block_size; }
  SampleBank& Bank() { return *m_bank; }
  host::Instance& Player() { return *m_player; }

  // Values an input starts with instead of its default; before Start.
  void StartFloat(std::int32_t pin, float value) { m_start_feeds.push_back({pin, host::PinFeed::Float(value)}); }
  void StartList(std::int32_t pin, std::int32_t value) {
    m_start_feeds.push_back({pin, host::PinFeed::Integer(value)});
  }
  void StartStream(std::int32_t pin, host::StreamSource source) {
    m_start_feeds.push_back({pin, host::PinFeed::Stream(std::move(source))});
  }

  // Creates the player, delivers the start values in pin order and links the bank.
  void Start(const PlayerOptions& options = {}) {
    m_block_size = options.block_size_frames > 0 ? options.block_size_frames : CaseBlockSize();
    host::InstanceOptions instance_options;
    instance_options.sample_rate = options.sample_rate;
    instance_options.block_size_frames = m_block_size;
    instance_options.deliver_defaults = false;
    instance_options.thread_float_state = options.thread_float_state;
    m_player = std::make_unique<host::Instance>(PlayerLibrary(), instance_options);
    if (options.link_bank) m_player->SetStartFeed(player_pin::kLink, host::PinFeed::Float(m_bank->LinkValue()));
    if (options.active) m_player->SetStartFeed(player_pin::kActive, host::PinFeed::Integer(1));
    for (auto& start : m_start_feeds) m_player->SetStartFeed(start.pin, start.feed);
    m_player->DeliverDefaults();
    m_bank->SetChangeListener([this](int) { OnBankChanged(); });
    host::ResetAudioPathAllocationCount();
  }

  void QueueFloat(std::uint32_t clock, std::int32_t pin, float value,
                  std::int32_t status = STATUS_ONE_CHANGE) {
    m_player->SetFloat(clock, pin, value, status);
  }
  void QueueList(std::uint32_t clock, std::int32_t pin, std::int16_t value) {
    m_player->SetList(clock, pin, value);
  }
  void QueueStream(std::uint32_t clock, std::int32_t pin, host::StreamSource source) {
    m_player->Stream(clock, pin, std::move(source));
  }
  void QueueGate(std::uint32_t clock, bool on) { QueueFloat(clock, player_pin::kGate, on ? 1.0f : 0.0f); }

  // The next `frames` output samples. Whole blocks are processed; samples past
  // the request are kept for the next call.
  Rendered Render(std::int32_t frames) {
    Rendered out;
    while (static_cast<std::int32_t>(m_pending_left.size()) < frames) {
      m_player->ProcessBlock();
      Append(player_pin::kLeft, m_pending_left);
      Append(player_pin::kRight, m_pending_right);
      Append(player_pin::kPosition, m_pending_position);
    }
    Take(m_pending_left, out.left, frames);
    Take(m_pending_right, out.right, frames);
    Take(m_pending_position, out.position, frames);
    m_rendered_frames += static_cast<std::uint32_t>(frames);
    return out;
  }

  // The clock of the next sample Render returns.
  std::uint32_t Now() const { return m_rendered_frames; }

  // Edits the bank between blocks; the link status change follows at once.
  // Cases call it at clocks that are multiples of kBankEditGrain.
  template <class Edit>
  void EditBank(Edit edit) {
    EXPECT_EQ(m_pending_left.size(), 0u) << "bank edit off a block boundary";
    EXPECT_EQ(Now() % kBankEditGrain, 0u);
    edit(*m_bank);
  }

  // What the host sees.
  ProcessEntryFn ProcessAddress() const { return m_player->Dsp()->process; }
  std::size_t CountOf(std::int32_t opcode) const { return m_player->Log().CountOf(opcode); }
  // Clocks of the statuses the player sent on an output, in order.
  std::vector<std::uint32_t> StatusClocks(std::int32_t pin, std::int32_t status) const {
    std::vector<std::uint32_t> clocks;
    for (const auto& record : m_player->Log().WithOpcode(HOST_SET_PIN_STATUS)) {
      if (record.index == pin && record.value == status) {
        clocks.push_back(static_cast<std::uint32_t>(record.ptr));
      }
    }
    return clocks;
  }
  void ClearLog() { m_player->Log().Clear(); }

 private:
  struct StartFeed {
    std::int32_t pin;
    host::PinFeed feed;
  };

  void OnBankChanged() {
    m_player->SetFloat(m_player->Clock(), player_pin::kLink, m_bank->LinkValue());
  }

  void Append(std::int32_t pin, std::deque<float>& pending) {
    const float* buffer = m_player->Buffer(pin);
    pending.insert(pending.end(), buffer, buffer + m_block_size);
  }

  static void Take(std::deque<float>& pending, std::vector<float>& out, std::int32_t frames) {
    out.assign(pending.begin(), pending.begin() + frames);
    pending.erase(pending.begin(), pending.begin() + frames);
  }

  std::unique_ptr<SampleBank> m_bank;
  std::unique_ptr<host::Instance> m_player;
  std::vector<StartFeed> m_start_feeds;
  std::int32_t m_block_size = 0;
  std::deque<float> m_pending_left;
  std::deque<float> m_pending_right;
  std::deque<float> m_pending_position;
  std::uint32_t m_rendered_frames = 0;
};

// The fixture of the cases that run at every one of kPlayerBlockSizes.
class PlayerTest : public PlayerFixture, public ::testing::WithParamInterface<std::int32_t> {
 protected:
  std::int32_t CaseBlockSize() const override { return GetParam(); }
};

// The fixture of a table of other parameters: each case gives the block size
// in PlayerOptions.
template <class Param>
class PlayerTestOf : public PlayerFixture, public ::testing::WithParamInterface<Param> {
 protected:
  std::int32_t CaseBlockSize() const override {
    ADD_FAILURE() << "the case gives no block size in PlayerOptions";
    return 1;
  }
};

}  // namespace kestrel::test
