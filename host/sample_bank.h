#pragma once
// The reference host's sample bank: it owns a 128-record SampleTable and the
// sample frames its records point to, exactly in the memory format a player
// reads through its link pin. Every change gives the record a new revision
// and tells the change listener, which the patch turns into a status change
// on the link.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "host/guarded_memory.h"
#include "host_frame/sample_link_record.h"

namespace kestrel {

enum class SampleLoopMode { kForward, kAlternate };

inline constexpr int kPlayModeEnd = 3;
inline constexpr int kPlayModeLoopRelease = 4;
inline constexpr int kPlayModeOsc = 5;

// Points are frame indices into the sample; the ends are exclusive and
// default to the sample's length.
struct SampleSettings {
  float rate_factor = 1.0f;
  std::int32_t start_frame = 0;
  std::optional<std::int32_t> end_frame;
  std::int32_t loop_start_frame = 0;
  std::optional<std::int32_t> loop_end_frame;
  int play_mode = kPlayModeEnd;
  bool zero_cross = false;
  SampleLoopMode loop_mode = SampleLoopMode::kForward;
  std::uint32_t loop_fraction = 0;
};

enum class SampleRecordField {
  kData,
  kRateFactor,
  kRightOffset,
  kLength,
  kRevision,
  kStart,
  kEnd,
  kLoopStart,
  kLoopEnd,
  kModeFlags,
  kLoopFraction,
  kBankPrivate,
};

// kGuardFrames: each channel run is followed by guard frames that repeat its
// last frame. kNoSlack: each channel run is an allocation of its own that
// ends exactly at its last frame, so a sanitizer catches any read past it
// (a stereo sample's right run then lies wherever its allocation landed,
// right_offset frames from the left run, possibly below it). kGuardPageAfter
// and kGuardPageBefore: each channel run ends (or starts) exactly at an
// unreadable page, so any read past it (or before it) faults at once.
enum class SampleAllocation { kGuardFrames, kNoSlack, kGuardPageAfter, kGuardPageBefore };

inline constexpr int kSampleGuardFrames = 4;

class SampleBank {
 public:
  using ChangeListener = std::function<void(int slot)>;

  explicit SampleBank(SampleAllocation allocation = SampleAllocation::kGuardFrames);
  ~SampleBank();
  SampleBank(const SampleBank&) = delete;
  SampleBank& operator=(const SampleBank&) = delete;

  SampleAllocation Allocation() const { return m_allocation; }

  const SampleTable& Table() const { return *m_table; }
  const SampleRecord& Record(int slot) const;
  std::uint32_t TableAddress() const;
  // The float whose bit pattern is the table's address.
  float LinkValue() const;

  // Called after every change with the slot that changed, or -1 when the
  // whole table moved.
  void SetChangeListener(ChangeListener listener) { m_listener = std::move(listener); }
  // Number of changes notified so far.
  std::uint32_t ChangeCount() const { return m_change_count; }

  // Throw std::invalid_argument when the slot is outside 0..127, the frames
  // are empty, the channels differ in length, or the settings break the
  // record requirements (start < end <= length, loop start < loop end <=
  // length, play mode 3, 4 or 5).
  void SetMono(int slot, const std::vector<float>& frames, const SampleSettings& settings);
  void SetStereo(int slot, const std::vector<float>& left, const std::vector<float>& right,
                 const SampleSettings& settings);
  // Empties the slot: every field 0 and revision -1.
  void Clear(int slot);

  // Writes one field as its raw 32-bit word, whatever its value; any field
  // but kRevision also gives the record a new revision. Notifies.
  void SetRecordField(int slot, SampleRecordField field, std::uint32_t word);
  // Sets a frame-address field (kData, kStart, kEnd, kLoopStart, kLoopEnd) to
  // the address of frame `frame_index` of the slot's sample (any index, even
  // outside the data), with a new revision. Notifies.
  void SetRecordFrame(int slot, SampleRecordField field, std::int32_t frame_index);
  // Raw access for edits that must not touch the revision or notify;
  // MarkChanged then gives a new revision and notifies.
  SampleRecord& EditRecordInPlace(int slot);
  void MarkChanged(int slot);

  // Moves the table to a new address, records unchanged. The old table stays
  // readable until the bank is destroyed. Notifies with slot -1.
  void ReplaceTable();

  // Address of frame 0 of the slot's left run and of its right run (null when
  // the slot was not set from frames).
  const float* LeftFrames(int slot) const;
  const float* RightFrames(int slot) const;

 private:
  struct SampleStorage {
    std::unique_ptr<float[]> first_block;
    std::unique_ptr<float[]> second_block;
    std::unique_ptr<host::GuardedFloats> first_guarded;
    std::unique_ptr<host::GuardedFloats> second_guarded;
    const float* left_frames = nullptr;
    const float* right_frames = nullptr;
  };

  void CheckSlot(int slot) const;
  void Store(int slot, const std::vector<float>& left, const std::vector<float>* right,
             const SampleSettings& settings);
  std::int32_t NextRevision();
  void Notify(int slot);

  SampleAllocation m_allocation;
  std::unique_ptr<SampleTable> m_table;
  std::vector<std::unique_ptr<SampleTable>> m_retired_tables;
  std::vector<SampleStorage> m_storage;
  std::vector<SampleStorage> m_retired_storage;
  ChangeListener m_listener;
  std::uint32_t m_change_count = 0;
  std::int32_t m_last_revision = 0;
};

}  // namespace kestrel
