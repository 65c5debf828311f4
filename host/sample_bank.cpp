/*
 * Keeps a table of sample records at a fixed address, together with the frames those records point
 * to, and announces changes through a listener. SetMono and SetStereo both go through Store, which
 * checks the input, copies the frames, fills the record and then notifies. Frames and tables that
 * are replaced move to retired lists instead of being freed, because a reader may still hold their
 * addresses. Record addresses are handled as 32-bit integers, and the revision number is what
 * marks a record as changed.
 */
#include "host/sample_bank.h"

#include <cstring>
#include <stdexcept>
#include <string>

namespace kestrel {

static_assert(sizeof(void*) == 4, "the sample link carries 32-bit addresses");

namespace {

std::uint32_t AddressBits(const void* address) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(address));
}

const float* AddressFromBits(std::uint32_t bits) {
  return reinterpret_cast<const float*>(static_cast<std::uintptr_t>(bits));
}

// Address of frame `frame_index` counted from `origin`, computed on integers
// so that indices outside the data are representable.
const float* FrameAddress(const float* origin, std::int32_t frame_index) {
  // Unsigned arithmetic wraps, so a negative index steps backwards: origin 0x1000 with index -1
  // adds 0xFFFFFFFC and gives 0x0FFC. Each frame is a 4-byte float.
  return AddressFromBits(AddressBits(origin) + static_cast<std::uint32_t>(frame_index) * 4u);
}

std::uint32_t ModeFlags(const SampleSettings& settings) {
  std::uint32_t flags = static_cast<std::uint32_t>(settings.play_mode) & kPlayModeMask;
  if (settings.zero_cross) flags |= 0x100u;
  if (settings.loop_mode == SampleLoopMode::kAlternate) flags |= kLoopModeAlternate;
  return flags;
}

void CheckSettings(const SampleSettings& settings, std::int32_t length_frames) {
  // An omitted end means the sample's length. For 100 frames, start 99 with no end passes, while
  // start 100 fails because it isn't below the end.
  const std::int32_t end = settings.end_frame.value_or(length_frames);
  const std::int32_t loop_end = settings.loop_end_frame.value_or(length_frames);
  auto fail = [](const std::string& message) { throw std::invalid_argument(message); };
  if (settings.play_mode < kPlayModeEnd || settings.play_mode > kPlayModeOsc) {
    fail("play mode " + std::to_string(settings.play_mode) + " is not 3 (End), 4 (Loop/Rel) or 5 (Osc)");
  }
  if (settings.start_frame < 0 || settings.start_frame >= end || end > length_frames) {
    fail("play range " + std::to_string(settings.start_frame) + ".." + std::to_string(end) +
         " does not fit a sample of " + std::to_string(length_frames) + " frames (need 0 <= start < end <= length)");
  }
  // The loop is checked against the whole sample, not the play range, and in every play mode, so
  // even a sample that doesn't loop needs valid loop points.
  if (settings.loop_start_frame < 0 || settings.loop_start_frame >= loop_end || loop_end > length_frames) {
    fail("loop " + std::to_string(settings.loop_start_frame) + ".." + std::to_string(loop_end) +
         " does not fit a sample of " + std::to_string(length_frames) +
         " frames (need 0 <= loop start < loop end <= length)");
  }
}

// A run of `length` frames followed by `guard` copies of its last frame.
void CopyRun(float* destination, const std::vector<float>& frames, int guard) {
  // frames must not be empty, since back() reads the last one; Store rejects empty input before
  // calling this. The destination needs room for the frames plus guard.
  std::memcpy(destination, frames.data(), frames.size() * sizeof(float));
  for (int i = 0; i < guard; ++i) destination[frames.size() + i] = frames.back();
}

}  // namespace

SampleBank::SampleBank(SampleAllocation allocation)
    : m_allocation(allocation), m_table(std::make_unique<SampleTable>()), m_storage(kSampleTableRecords) {
  std::memset(m_table.get(), 0, sizeof(SampleTable));
  // Revision -1 marks an empty slot, as after Clear, and differs from the positive numbers that
  // NextRevision starts with.
  for (SampleRecord& record : m_table->records) record.revision = -1;
}

SampleBank::~SampleBank() = default;

void SampleBank::CheckSlot(int slot) const {
  if (slot < 0 || slot >= kSampleTableRecords) {
    throw std::invalid_argument("sample slot " + std::to_string(slot) + " is outside 0..127");
  }
}

const SampleRecord& SampleBank::Record(int slot) const {
  CheckSlot(slot);
  return m_table->records[slot];
}

std::uint32_t SampleBank::TableAddress() const { return AddressBits(m_table.get()); }

float SampleBank::LinkValue() const {
  const std::uint32_t bits = TableAddress();
  float value;
  // The bits are copied, not converted: address 0x3F800000 would become the float 1.0. A reader
  // must undo it the same way.
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

std::int32_t SampleBank::NextRevision() {
  // One counter serves all slots, so a slot that is cleared and refilled gets a new number instead
  // of starting over at 1.
  ++m_last_revision;
  if (m_last_revision < 0) m_last_revision = 1;
  return m_last_revision;
}

void SampleBank::Notify(int slot) {
  // The count rises before the listener runs, so a listener that reads ChangeCount sees its own
  // change included. An empty std::function throws when called, hence the test.
  ++m_change_count;
  if (m_listener) m_listener(slot);
}

void SampleBank::SetMono(int slot, const std::vector<float>& frames, const SampleSettings& settings) {
  Store(slot, frames, nullptr, settings);
}

void SampleBank::SetStereo(int slot, const std::vector<float>& left, const std::vector<float>& right,
                           const SampleSettings& settings) {
  // Store takes the length from the left channel alone, so unequal channels must be stopped here.
  if (left.size() != right.size()) {
    throw std::invalid_argument("stereo channels differ in length: " + std::to_string(left.size()) + " and " +
                                std::to_string(right.size()) + " frames");
  }
  Store(slot, left, &right, settings);
}

void SampleBank::Store(int slot, const std::vector<float>& left, const std::vector<float>* right,
                       const SampleSettings& settings) {
  CheckSlot(slot);
  if (left.empty()) throw std::invalid_argument("a sample needs at least one frame");
  // The limit keeps the length within int32_t and the frames of one channel within 2^30 bytes. All
  // checks come before any change, so a rejected call leaves the slot as it was.
  if (left.size() > 0x10000000u) throw std::invalid_argument("a sample holds at most 2^28 frames");
  const auto length = static_cast<std::int32_t>(left.size());
  CheckSettings(settings, length);

  SampleStorage storage;
  if (m_allocation == SampleAllocation::kGuardFrames) {
    // Both channels share one block. With 100 frames a run is 104 floats, the right channel begins
    // at float 104, and the block holds 208.
    const std::size_t run = left.size() + kSampleGuardFrames;
    storage.first_block.reset(new float[right ? 2 * run : run]);
    CopyRun(storage.first_block.get(), left, kSampleGuardFrames);
    storage.left_frames = storage.first_block.get();
    if (right) {
      CopyRun(storage.first_block.get() + run, *right, kSampleGuardFrames);
      storage.right_frames = storage.first_block.get() + run;
    }
  } else if (m_allocation == SampleAllocation::kGuardPageAfter ||
             m_allocation == SampleAllocation::kGuardPageBefore) {
    const auto edge = m_allocation == SampleAllocation::kGuardPageAfter ? host::GuardedEdge::kEnd
                                                                       : host::GuardedEdge::kStart;
    storage.first_guarded = std::make_unique<host::GuardedFloats>(left.size(), edge);
    CopyRun(storage.first_guarded->data(), left, 0);
    storage.left_frames = storage.first_guarded->data();
    if (right) {
      storage.second_guarded = std::make_unique<host::GuardedFloats>(right->size(), edge);
      CopyRun(storage.second_guarded->data(), *right, 0);
      storage.right_frames = storage.second_guarded->data();
    }
  } else {
    // Separate allocations are the point of this mode: in one shared block, a read past the left
    // run would land in the right one unnoticed.
    storage.first_block.reset(new float[left.size()]);
    CopyRun(storage.first_block.get(), left, 0);
    storage.left_frames = storage.first_block.get();
    if (right) {
      storage.second_block.reset(new float[right->size()]);
      CopyRun(storage.second_block.get(), *right, 0);
      storage.right_frames = storage.second_block.get();
    }
  }

  const float* data = storage.left_frames;
  SampleRecord& record = m_table->records[slot];
  record.data = data;
  record.rate_factor = settings.rate_factor;
  // The byte difference is made signed before dividing by 4, so a right run below the left gives a
  // negative offset: left 0x2000 and right 0x1000 give -1024 frames. Mono stores 0.
  record.right_offset =
      right ? static_cast<std::int32_t>(AddressBits(storage.right_frames) - AddressBits(data)) / 4 : 0;
  record.length = static_cast<std::uint32_t>(length);
  record.revision = NextRevision();
  record.start = FrameAddress(data, settings.start_frame);
  record.end = FrameAddress(data, settings.end_frame.value_or(length));
  record.loop_start = FrameAddress(data, settings.loop_start_frame);
  record.loop_end = FrameAddress(data, settings.loop_end_frame.value_or(length));
  record.mode_flags = ModeFlags(settings);
  record.loop_fraction = settings.loop_fraction;
  record.bank_private = 0;

  // A player may still be reading the previous frames until it hears of the
  // change, so they stay allocated for the bank's lifetime.
  if (m_storage[slot].left_frames) m_retired_storage.push_back(std::move(m_storage[slot]));
  // Moving the storage hands over its owning pointers without moving the frames, so the addresses
  // just written to the record stay valid.
  m_storage[slot] = std::move(storage);
  Notify(slot);
}

void SampleBank::Clear(int slot) {
  CheckSlot(slot);
  SampleRecord& record = m_table->records[slot];
  std::memset(&record, 0, sizeof record);
  record.revision = -1;
  if (m_storage[slot].left_frames) m_retired_storage.push_back(std::move(m_storage[slot]));
  // A move copies the raw left_frames and right_frames pointers without clearing them. This reset
  // makes LeftFrames and RightFrames return null and keeps the next Store from retiring the slot
  // again.
  m_storage[slot] = SampleStorage{};
  Notify(slot);
}

void SampleBank::SetRecordField(int slot, SampleRecordField field, std::uint32_t word) {
  CheckSlot(slot);
  SampleRecord& record = m_table->records[slot];
  auto* words = reinterpret_cast<unsigned char*>(&record);
  // The enumerator's position is the word index, so kEnd, number 6, is written at byte 24. The
  // order of SampleRecordField must therefore match the record's layout.
  std::memcpy(words + 4 * static_cast<int>(field), &word, sizeof word);
  // A revision written by the caller is kept as given and doesn't alter the bank's own counter.
  if (field != SampleRecordField::kRevision) record.revision = NextRevision();
  Notify(slot);
}

void SampleBank::SetRecordFrame(int slot, SampleRecordField field, std::int32_t frame_index) {
  CheckSlot(slot);
  switch (field) {
    case SampleRecordField::kData:
    case SampleRecordField::kStart:
    case SampleRecordField::kEnd:
    case SampleRecordField::kLoopStart:
    case SampleRecordField::kLoopEnd:
      break;
    default:
      throw std::invalid_argument("SetRecordFrame takes only a frame-address field");
  }
  // The stored frames come first as origin, so an earlier change to kData doesn't shift later
  // indices. A slot without stored frames counts from the record's own data address.
  const float* origin = m_storage[slot].left_frames;
  if (!origin) origin = m_table->records[slot].data;
  SetRecordField(slot, field, AddressBits(FrameAddress(origin, frame_index)));
}

SampleRecord& SampleBank::EditRecordInPlace(int slot) {
  CheckSlot(slot);
  // The reference points into the current table; after ReplaceTable it still refers to the old
  // one, and edits through it no longer reach the bank's records.
  return m_table->records[slot];
}

void SampleBank::MarkChanged(int slot) {
  CheckSlot(slot);
  m_table->records[slot].revision = NextRevision();
  Notify(slot);
}

void SampleBank::ReplaceTable() {
  auto table = std::make_unique<SampleTable>(*m_table);
  m_retired_tables.push_back(std::move(m_table));
  m_table = std::move(table);
  // The records keep their revisions, so the -1 is what tells the listener of the move.
  // TableAddress and LinkValue must be read again afterwards.
  Notify(-1);
}

const float* SampleBank::LeftFrames(int slot) const {
  CheckSlot(slot);
  // This is the bank's own copy, so it can differ from the record's data field once that has been
  // edited.
  return m_storage[slot].left_frames;
}

const float* SampleBank::RightFrames(int slot) const {
  CheckSlot(slot);
  return m_storage[slot].right_frames;
}

}  // namespace kestrel
