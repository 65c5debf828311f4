// Publishing the information record: the DSP side hands its address, plus a
// counter modulo 4, to the host for the GUI object.
#include "stage_envelope/envelope_module.h"

namespace kestrel::stage_envelope {

void Module::SendEnvelopeInfo() {
  ++m_info_counter;
  m_info_handle = reinterpret_cast<std::intptr_t>(&m_info) +
                  static_cast<std::intptr_t>(m_info_counter % 4);
  CallHost(HOST_SEND_TO_GUI, 0, static_cast<std::int32_t>(m_info_handle), nullptr, 0.0f);
}

void Module::PeriodicDisplayUpdate() {
  m_next_display_update = SampleClock() + static_cast<std::uint32_t>(m_display_interval);
  m_info.start_level = m_start_level_buffer[0];
  for (std::int32_t j = 0; j < kStages; ++j) {
    m_level_values[j] = m_level_buffers[j][0];
    m_time_values[j] = m_time_buffers[j][0];
  }
  SendEnvelopeInfo();
}

}  // namespace kestrel::stage_envelope
