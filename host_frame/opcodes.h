#pragma once
// Numbered requests between host and module objects.
#include <cstdint>

namespace kestrel {

// Host -> DSP object (DspEntry.dispatch).
enum DispatchOpcode : std::int32_t {
  MOD_OPEN = 0,
  MOD_CLOSE = 1,
  MOD_SET_SAMPLE_RATE = 2,
  MOD_SET_BLOCK_SIZE = 3,
  MOD_DESCRIBE_PIN = 6,
  MOD_INVALID_7 = 7,
  MOD_NOTIFY = 8,
  MOD_INVALID_10 = 10,
  MOD_MESSAGE = 12,
  MOD_PROCESS_INFO = 13,
};

// DSP object -> host (host_callback).
enum HostOpcode : std::int32_t {
  HOST_SET_PIN_STATUS = 0,
  HOST_SAMPLE_CLOCK = 3,
  HOST_PIN_BUFFER = 7,
  HOST_BUFFER_START_CLOCK = 8,
  HOST_SLEEP = 10,
  HOST_PIN_COUNT = 14,
  HOST_SEND_TO_GUI = 17,
  HOST_PROCESS_CHANGED = 22,
};

// Host -> GUI object (GuiEntry.dispatch).
enum GuiOpcode : std::int32_t {
  GUI_OPEN = 0,
  GUI_CLOSE = 1,
  GUI_HOOK2 = 2,
  GUI_HOOK3 = 3,
  GUI_HOOK4 = 4,
  GUI_HOOK5 = 5,
  GUI_DSP_MESSAGE = 6,
  GUI_PIN_NOTICE = 7,
  GUI_HOOK8 = 8,
  GUI_HOOK9 = 9,
  GUI_HOOK10 = 10,
  GUI_HOOK11 = 11,
  GUI_HOOK12 = 12,
};

// GUI object -> host.
enum GuiHostOpcode : std::int32_t {
  GUIHOST_SET_PIN_INT = 15,
};

}  // namespace kestrel
