// How every input takes effect: sample selection, the play-settings source,
// ratio and step, and the choice of the process function.
#include <cmath>

#include "host_frame/float_bits.h"
#include "host_frame/gate_edges.h"
#include "host_frame/number_conversion.h"
#include "host_frame/sample_fill.h"
#include "sample_player/module.h"
#include "sample_player/ratio_product.h"

namespace kestrel::sample_player {

// Turns pin changes into the settings the renderers read. OnPinStateChange stores the new value
// and either returns, often after dropping cached points, or ends in RunCommonTail, which updates
// ratio and step and has ChooseProcessFunction pick an entry here. A new link or sample number
// first passes through SelectSample, which copies the record and makes the state idle. Entries are
// found by adding offsets to ProcessEntry values, so the order of this table must match that enum.
const ProcessRef Module::ProcessTable[kProcessTableEntries] = {
    ProcessFunction<&Module::ProcessSilence>(),      // 0 "Active" OFF
    ProcessFunction<&Module::ProcessSilence>(),      // 1 no playable sample
    ProcessFunction<&Module::ProcessGateSplit>(),    // 2 streaming gate
    ProcessFunction<&Module::ProcessStepMono>(),     // 3 inner: rate streams, Low
    ProcessFunction<&Module::ProcessStepStereo>(),   // 4
    ProcessFunction<&Module::ProcessModMono>(),      // 5 inner: rate streams, High
    ProcessFunction<&Module::ProcessModStereo>(),    // 6
    ProcessFunction<&Module::ProcessUnityMono>(),    // 7 inner: unity ratio
    ProcessFunction<&Module::ProcessUnityStereo>(),  // 8
    ProcessFunction<&Module::ProcessStepMono>(),     // 9 inner: static rate
    ProcessFunction<&Module::ProcessStepStereo>(),   // 10
    ProcessFunction<&Module::ProcessStepMono>(),     // 11..18: entries 3..10 with a static gate
    ProcessFunction<&Module::ProcessStepStereo>(),
    ProcessFunction<&Module::ProcessModMono>(),
    ProcessFunction<&Module::ProcessModStereo>(),
    ProcessFunction<&Module::ProcessUnityMono>(),
    ProcessFunction<&Module::ProcessUnityStereo>(),
    ProcessFunction<&Module::ProcessStepMono>(),
    ProcessFunction<&Module::ProcessStepStereo>(),
};

namespace {

// Frame index of address `point` in a sample of `length` frames from `data`,
// or -1 when it lies outside [data, data + length].
std::int64_t FrameIndexOf(const float* point, const float* data, std::uint32_t length) {
  // Compared as integers, because the order of pointers that may not belong to one array is not
  // defined by the language.
  const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(point);
  const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(data);
  if (at < begin) return -1;
  const std::uintptr_t frames = (at - begin) / sizeof(float);
  // The index equal to length is accepted, since an end point lies one past the last frame.
  return frames <= length ? static_cast<std::int64_t>(frames) : -1;
}

// A record the player can play: data present, length 1 or more within the
// address space and the frame index range, start < end and loop start <
// loop end, every point inside the data.
bool RecordIsUsable(const SampleRecord& record) {
  if (record.data == nullptr || record.length == 0) return false;
  // Frame indices are int32 throughout the module, so a longer sample could not be addressed.
  if (record.length > static_cast<std::uint32_t>(INT32_MAX)) return false;
  const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(record.data);
  // Keeps data + length from running past the top of the address space. Dividing the remaining
  // room avoids a product that could itself overflow.
  if (record.length > (UINTPTR_MAX - begin) / sizeof(float)) return false;
  const std::int64_t start = FrameIndexOf(record.start, record.data, record.length);
  const std::int64_t end = FrameIndexOf(record.end, record.data, record.length);
  const std::int64_t loop_start = FrameIndexOf(record.loop_start, record.data, record.length);
  const std::int64_t loop_end = FrameIndexOf(record.loop_end, record.data, record.length);
  if (start < 0 || end < 0 || loop_start < 0 || loop_end < 0) return false;
  return start < end && loop_start < loop_end;
}

}  // namespace

// Cases that return leave the ratio and the installed process function alone; cases that break run
// the common tail.
void Module::OnPinStateChange(Pin* pin) {
  m_clock.Set(SampleClock());
  const bool streaming = pin->m_status == STATUS_STREAMING;
  bool ratio_changed = false;
  bool gate_opened = false;

  switch (pin->m_index) {
    case PIN_LINK: {
      // The link value is an address carried as the sample's bits.
      const std::uint32_t bits = static_cast<std::uint32_t>(pin->CurrentSampleBits());
      // The same address may be reported again after the bank changed the record in place. A
      // revision that differs from the one copied at selection then forces a new selection;
      // otherwise playback goes on undisturbed.
      if (bits != m_link_bits) {
        m_link_bits = bits;
      } else if (m_record == nullptr || m_record->revision == m_rec_revision) {
        return;
      }
      SelectSample();
      ratio_changed = true;
      break;
    }
    case PIN_RATE:
      if (streaming) {
        m_rate_streaming = 1;
        m_rate_reread = 2;
      } else {
        m_rate_streaming = 0;
        m_rate_reread = 0;
        // A pin value of 0.1 becomes a rate of 1.0. While the pin streams, m_rate is not set here.
        m_rate = pin->CurrentSample() * 10.0f;
      }
      ratio_changed = true;
      break;
    case PIN_GATE:
      m_gate = FloatFromBits(pin->CurrentSampleBits());
      if (streaming) {
        m_gate_streaming = 1;
      } else {
        m_gate_streaming = 0;
        m_prev_gate = m_gate;
        // A static gate that goes off skips the common tail, so the current process function stays
        // installed and finds the new value in m_gate.
        if (!GateIsHigh(m_gate)) {
          m_may_sleep = 1;
          return;
        }
        gate_opened = true;
      }
      break;
    case PIN_SAMPLE_NUMBER:
      if (m_sample_number == m_last_sample_number) return;
      SelectSample();
      ratio_changed = true;
      break;
    case PIN_ROOT_PITCH:
      m_root_pitch = pin->CurrentSample() * 10.0f;
      ratio_changed = true;
      break;
    case PIN_ACTIVE:
      // The silence entry set here survives the common tail, because ChooseProcessFunction returns
      // early while inactive. Switching on needs nothing here: the tail picks the renderer.
      if (!IsActive()) {
        m_state = STATE_IDLE;
        m_left_pin->SendStatus(SampleClock(), STATUS_ONE_CHANGE);
        m_right_pin->SendStatus(SampleClock(), STATUS_ONE_CHANGE);
        SetProcessFunction(ProcessTable[ENTRY_SILENCE_INACTIVE]);
      }
      break;
    case PIN_PLAY_PARAMS:
      ResolvePlaySettings();
      m_state = STATE_IDLE;
      ClearPointCaches();
      // 0 means the loop has not been measured; ComputeLoopShift replaces it with a length or
      // kNoLoopShift.
      m_loop_length = 0;
      break;
    case PIN_USER_LOOP_MODE:
      m_user_loop_mode_bits = m_user_loop_mode != 0 ? kLoopModeAlternate : 0u;
      if (UsesUserSource()) m_loop_mode = m_user_loop_mode_bits;
      return;
    case PIN_USER_PLAY_MODE:
      m_user_play_mode_value = m_user_play_mode;
      m_play_mode = UsesUserSource() ? m_user_play_mode_value : m_rec_play_mode;
      ClearPointCaches();
      return;
    case PIN_USER_START:
      m_user_start_streaming = streaming ? 1 : 0;
      m_user_start_cache = kNotComputed;
      return;
    case PIN_USER_END:
      m_user_end_streaming = streaming ? 1 : 0;
      m_user_end_cache = kNotComputed;
      return;
    case PIN_USER_LOOP_START:
      m_user_loop_start = pin->CurrentSample();
      m_user_loop_start_cache = kNotComputed;
      m_user_loop_start_streaming = streaming ? 1 : 0;
      if (!streaming) m_loop_length = 0;
      return;
    case PIN_USER_LOOP_END:
      m_user_loop_end = pin->CurrentSample();
      m_user_loop_end_cache = kNotComputed;
      m_user_loop_end_streaming = streaming ? 1 : 0;
      if (!streaming) m_loop_length = 0;
      return;
    case PIN_USER_LOOP_FRACTION:
      m_user_loop_fraction_streaming = streaming ? 1 : 0;
      m_user_loop_fraction = LoopFractionUnits(pin->CurrentSample());
      if (UsesUserSource()) m_loop_fraction = m_user_loop_fraction;
      break;
    case PIN_USER_ZERO_CROSS:
      // Runs on into the common tail, which is where m_zero_cross takes the new pin value.
      ClearPointCaches();
      m_loop_length = 0;
      break;
    case PIN_LOOP_SHIFT_INDEX:
      OnLoopShiftIndexChange();
      return;
    case PIN_START_SHIFT:
      m_start_shift_streaming = streaming ? 1 : 0;
      // Start shift drops the start caches of both sources, User and Sample.
      m_user_start_cache = kNotComputed;
      m_sample_points_cache = kNotComputed;
      return;
    case PIN_POSITION_MODE:
      OnPositionModeChange();
      return;
    case PIN_LEFT:
    case PIN_RIGHT:
    case PIN_MOD_ACCURACY:
    case PIN_WAVE_QUALITY:
    case PIN_POSITION_OUT:
      break;
    default:
      return;
  }
  RunCommonTail(ratio_changed, gate_opened);
}

// Marks the derived points as stale without touching the points themselves.
void Module::ClearPointCaches() {
  m_user_start_cache = kNotComputed;
  m_user_end_cache = kNotComputed;
  m_user_loop_start_cache = kNotComputed;
  m_user_loop_end_cache = kNotComputed;
  m_sample_points_cache = kNotComputed;
  m_sample_loop_cache = kNotComputed;
}

void Module::SelectSample() {
  // The clamped number is written back to the pin variable and then remembered, so the table index
  // stays in range and the next comparison is made with the number really used.
  if (m_sample_number < 0) m_sample_number = 0;
  if (m_sample_number > kSampleTableRecords - 1) m_sample_number = kSampleTableRecords - 1;
  m_last_sample_number = m_sample_number;
  m_state = STATE_IDLE;

  // Bits that cannot be a table address (0: no bank; not aligned to the
  // record) select an empty slot and are never dereferenced.
  const SampleRecord* record = nullptr;
  if (m_link_bits != 0 && m_link_bits % alignof(SampleRecord) == 0) {
    record = reinterpret_cast<const SampleTable*>(static_cast<std::uintptr_t>(m_link_bits))
                 ->records +
             m_sample_number;
  }
  m_record = record;

  // The order of the tests matters: the record is read after the null check, and its points are
  // examined once the revision shows a filled slot.
  const bool playable =
      record != nullptr && record->revision != kNoRevision && RecordIsUsable(*record);
  m_rec_revision = record != nullptr ? record->revision : kNoRevision;
  // Pointing into the record lets SlotIsEmpty notice when the bank later sets the revision to -1,
  // with no pin change. HasPlayableSample compares the address, so its answer holds until the next
  // selection.
  m_live_revision = playable ? &record->revision : &kEmptySlotRevision;
  if (playable) {
    const std::int32_t length = static_cast<std::int32_t>(record->length);
    m_frame_data = record->data;
    m_data_begin = 0;
    m_data_end = length;
    // Percentage pins carry a tenth of the percentage: with 48000 frames this is 4800 per unit,
    // and 50 %, a pin value of 5.0, gives frame 24000.
    m_frames_per_unit = static_cast<double>(length) * 0.1;
    m_rec_start =
        static_cast<std::int32_t>(FrameIndexOf(record->start, record->data, record->length));
    m_rec_end =
        static_cast<std::int32_t>(FrameIndexOf(record->end, record->data, record->length));
    m_rec_loop_start =
        static_cast<std::int32_t>(FrameIndexOf(record->loop_start, record->data, record->length));
    m_rec_loop_end =
        static_cast<std::int32_t>(FrameIndexOf(record->loop_end, record->data, record->length));
  } else {
    m_frame_data = nullptr;
    m_data_begin = 0;
    m_data_end = 0;
    m_frames_per_unit = 0.0;
    m_rec_start = 0;
    m_rec_end = 0;
    m_rec_loop_start = 0;
    m_rec_loop_end = 0;
  }
  // Modes, ratio and right offset are taken even from a record that cannot be played; a missing
  // record gets neutral values.
  if (record != nullptr) {
    const std::uint32_t flags = record->mode_flags;
    m_rec_loop_mode = flags & kLoopModeMask;
    m_rec_play_mode = static_cast<std::int32_t>(flags & kPlayModeMask);
    m_rec_zero_cross = static_cast<std::int32_t>((flags & kZeroCrossMask) >> 8);
    m_rec_loop_fraction = record->loop_fraction;
    m_right_offset = record->right_offset;
    m_sample_ratio = record->rate_factor;
  } else {
    m_rec_loop_mode = 0;
    m_rec_play_mode = kPlayModeEnd;
    m_rec_zero_cross = 0;
    m_rec_loop_fraction = 0;
    m_right_offset = 0;
    m_sample_ratio = 1.0f;
  }

  ClearPointCaches();
  // Must follow the copies above, since it may read the m_rec_ fields.
  ResolvePlaySettings();
  m_loop_length = 0;
  m_loop_shift_offset = 0;
}

void Module::ResolvePlaySettings() {
  if (UsesUserSource()) {
    m_loop_fraction = m_user_loop_fraction;
    m_play_mode = m_user_play_mode_value;
    m_loop_mode = m_user_loop_mode_bits;
  } else {
    m_loop_fraction = m_rec_loop_fraction;
    m_play_mode = m_rec_play_mode;
    m_loop_mode = m_rec_loop_mode;
  }
}

void Module::OnLoopShiftIndexChange() {
  if (m_loop_shift_index < 0) m_loop_shift_index = 0;
  // With no measured length there is nothing to multiply, so the length goes back to 0, ready to
  // be measured with the new index.
  if (m_loop_length == 0 || m_loop_length == kNoLoopShift) {
    m_loop_length = 0;
    m_loop_shift_offset = 0;
    return;
  }
  // The length is known, so the offset follows directly: length 1000, at most 5 shifts and index 7
  // give 5000 frames. The loop caches are dropped because their points were built with the old
  // offset.
  m_loop_shift_offset = LoopShiftOffset();
  m_user_loop_end_cache = kNotComputed;
  m_user_loop_start_cache = kNotComputed;
  m_sample_loop_cache = kNotComputed;
}

void Module::OnPositionModeChange() {
  if (m_position_mode > 0) {
    m_next_position_clock = SampleClock();
    // The mode number is the rate in Hz: at 44100 samples per second, mode 10 gives an interval of
    // 4410 samples.
    m_position_interval = TruncateTo<std::uint32_t>(SampleRate() / m_position_mode);
    return;
  }
  FillSamples(m_position_out, m_block_length, 0.0f);
  m_position_pin->SendStatus(SampleClock(), STATUS_ONE_CHANGE);
}

void Module::RunCommonTail(bool ratio_changed, bool gate_opened) {
  m_zero_cross = UsesUserSource() ? m_user_zero_cross
                                  : static_cast<std::int16_t>(m_rec_zero_cross & 0xFFFF);
  if (ratio_changed) {
    m_ratio = ProductKeepingRateNaN(
        ProductKeepingRateNaN(static_cast<double>(m_rate), static_cast<double>(m_root_pitch)),
        static_cast<double>(m_sample_ratio));
    m_abs_ratio = std::fabs(m_ratio);
    // The step is a magnitude; the direction of travel comes from the signs of m_ratio and
    // m_direction.
    m_step = StepOfRatio(m_abs_ratio);
    // Both products are exact in double: 24 bits times 10 times 24 bits.
    m_mod_ratio_factor = static_cast<float>(
        ProductKeepingRateNaN(10.0 * m_root_pitch, static_cast<double>(m_sample_ratio)));
    m_mod_step_factor = static_cast<double>(
        ProductKeepingRateNaN(static_cast<long double>(m_root_pitch) * 10.0L,
                              static_cast<long double>(m_sample_ratio)));
    // During a note the value 0 keeps ChooseProcessFunction away from the unity entry, as the
    // cursor may hold a fraction left by an earlier step. The magnitude is used, so a ratio of -1
    // qualifies for unity too.
    m_select_ratio = m_state == STATE_IDLE ? static_cast<float>(m_abs_ratio) : 0.0f;
  }
  if (gate_opened) {
    // In these states the opening gate counts as a new start, so unity may be chosen again; in the
    // others the note keeps a stepping renderer.
    const bool triggers_next =
        m_state == STATE_IDLE || m_state == STATE_RELEASED || m_state == STATE_OSC_RELEASED;
    m_select_ratio = triggers_next ? static_cast<float>(m_abs_ratio) : 0.0f;
  }
  // A loop fraction is measured in parts of a frame, which rules out unity even at ratio 1. Once
  // cleared, m_select_ratio stays 0 until the ratio changes or a static gate opens.
  if (m_loop_fraction != 0) m_select_ratio = 0.0f;
  m_may_sleep = m_gate_streaming == 1 ? 0 : 1;
  m_sleep_countdown.Reload(m_block_length);
  ChooseProcessFunction();
}

void Module::ChooseProcessFunction() {
  // Tested before activity, so an empty selection installs silence in either case. When inactive,
  // the silence entry already installed stays.
  if (!HasPlayableSample()) {
    SetProcessFunction(ProcessTable[ENTRY_SILENCE_NO_SAMPLE]);
    return;
  }
  if (!IsActive()) return;
  std::int32_t entry;
  if (m_rate_streaming == 1) {
    entry = m_mod_accuracy == 0 ? ENTRY_INNER_STEP_STREAMING : ENTRY_INNER_MOD;
  } else {
    entry = m_select_ratio == 1.0f ? ENTRY_INNER_UNITY : ENTRY_INNER_STEP;
  }
  // A nonzero right offset means stereo. A static rate other than 1 in stereo gives 9 + 1 = 10,
  // and with a static gate 10 + 8 = 18, the last entry.
  if (m_right_offset != 0) entry += 1;
  if (m_gate_streaming != 0) {
    // With a streaming gate the host calls the splitter, and the renderer chosen above is kept in
    // m_inner_process.
    SetProcessFunction(ProcessTable[ENTRY_GATE_SPLIT]);
    m_inner_process = ProcessTable[entry];
  } else {
    SetProcessFunction(ProcessTable[entry + ENTRY_STATIC_GATE_OFFSET]);
  }
}

}  // namespace kestrel::sample_player
