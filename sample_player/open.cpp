// Opening a sample player: pins and the start state.
#include "sample_player/module.h"

namespace kestrel::sample_player {

// Sets up a player that has seen no input, so that the first pin changes take full effect. The
// link bits and last sample number start at values that ordinary input differs from, which makes
// OnPinStateChange call SelectSample; until that finds a usable record, m_live_revision points at
// the empty constant and the slot counts as empty.
void Module::Open() {
  ModuleBase::Open();
  m_left_pin = GetPin(PIN_LEFT);
  m_right_pin = GetPin(PIN_RIGHT);
  m_block_length = BlockSize();

  m_state = STATE_IDLE;
  m_prev_gate = -1.0f;
  m_link_bits = kNoLinkBits;
  m_last_sample_number = -1;
  m_sample_number = 0;
  m_record = nullptr;
  m_rec_revision = kNoRevision;
  m_live_revision = &kEmptySlotRevision;
  m_frame_data = nullptr;
  m_sample_ratio = 1.0f;
  m_frames_per_unit = 0.0;
  m_select_ratio = 0.0f;
  m_user_start_streaming = 0;
  m_user_end_streaming = 0;
  m_user_loop_start_streaming = 0;
  m_user_loop_end_streaming = 0;
  m_start_point = kNotComputed;
  m_end_point = kNotComputed;
  m_loop_start_point = kNotComputed;
  m_loop_end_point = kNotComputed;
  // Unlike its neighbours, m_sample_loop_cache starts at 0; SelectSample later marks it not
  // computed through ClearPointCaches.
  m_sample_points_cache = kNotComputed;
  m_sample_loop_cache = 0;
  m_user_start_cache = kNotComputed;
  m_user_end_cache = kNotComputed;
  m_user_loop_start_cache = kNotComputed;
  m_user_loop_end_cache = kNotComputed;
  m_loop_length = 0;
  m_loop_shift_offset = 0;
  m_play_pos = 0;
  m_play_frac = 0;

  m_position_pin = GetPin(PIN_POSITION_OUT);
}

}  // namespace kestrel::sample_player
