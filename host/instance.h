#pragma once
// One module instance driven exactly as the host drives it: the DSP and GUI
// objects, their pins and buffers, the sample clock, blocks split at event
// times, and the host's answers to every callback.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/callback_log.h"
#include "host/clock_queue.h"
#include "host/module_library.h"
#include "host/pin_feed.h"
#include "host/pin_info.h"
#include "host/thread_float_state.h"
#include "host_frame/entry_records.h"
#include "host_frame/host_event.h"

namespace kestrel::host {

inline constexpr std::int32_t kMaxBlockSizeFrames = 4096;

struct InstanceOptions {
  float sample_rate = 44100.0f;
  // 1 to kMaxBlockSizeFrames.
  std::int32_t block_size_frames = 64;
  std::uint32_t host_word = 0;
  std::uint32_t start_clock = 0;
  // The answer to HOST_PIN_COUNT; by default the number of DSP pins described.
  std::optional<std::int32_t> pin_count_override;
  bool create_gui = true;
  // The constructor runs Open() ...
  bool open = true;
  // ... and then DeliverDefaults().
  bool deliver_defaults = true;
  std::size_t log_capacity = CallbackLog::kDefaultCapacity;
  // Queued events beyond this make the queue grow, which counts as an allocation.
  std::size_t event_capacity = 4096;
  // Canary frames (kGuardCanaryBits) on each side of every buffer the host allocates.
  std::int32_t buffer_guard_frames = 0;
  // When set, every call into the module's objects is made with the thread in
  // this state, and FloatState() records where the module did not leave it so
  // (on return, or inside a callback).
  std::optional<ThreadFloatState> thread_float_state = std::nullopt;
};

inline constexpr std::uint32_t kGuardCanaryBits = 0x7FFADBADu;  // a quiet NaN: x87 copies keep its bits

// The last HOST_SET_PIN_STATUS of an output; status -1 until the first one.
struct OutputStatus {
  std::int32_t status = -1;
  std::uint32_t clock = 0;
  std::uint32_t count = 0;
};

class Instance {
 public:
  // Creates both objects, announces sample rate and block size, reads the pin descriptions and
  // gives every DT_FSAMPLE DSP pin its buffer; then opens and delivers defaults as options say.
  // Throws HostError if makeModule answers null or the options are out of range.
  explicit Instance(std::shared_ptr<ModuleLibrary> library, const InstanceOptions& options = {});
  // Closes the GUI object, then the DSP object.
  ~Instance();
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  // MOD_OPEN, once.
  void Open();
  // One EV_PIN_STATUS per input DSP pin, in pin order, at the current clock, with the pin's
  // default value (or the feed SetStartFeed gave it).
  void DeliverDefaults();
  // Replaces the default of an input for DeliverDefaults.
  void SetStartFeed(std::int32_t dsp_number, PinFeed feed);
  // Makes a DT_FSAMPLE input read buffer (another pin's, block-size floats) instead of its own;
  // before Open. Its feeds then carry only the status; the buffer is never written.
  void ShareInputBuffer(std::int32_t dsp_number, float* buffer);

  // Every described pin, by list index.
  const std::vector<PinInfo>& Pins() const { return m_pins; }
  std::int32_t DspPinCount() const { return static_cast<std::int32_t>(m_dsp_pins.size()); }
  // The description of a DSP pin; throws HostError for a number out of range.
  const PinInfo& DspPin(std::int32_t dsp_number) const;
  // The DSP number of the pin with this name; throws HostError if there is none.
  std::int32_t DspNumberOf(const std::string& pin_name) const;
  // The current buffer of a DT_FSAMPLE DSP pin (block-size floats), or null.
  float* Buffer(std::int32_t dsp_number) const;
  std::int32_t BlockSize() const { return m_block_size_frames; }
  float SampleRate() const { return m_sample_rate; }

  // Queues a new value for an input at clock (not before the current clock; same-clock events
  // keep queue order); throws HostError for a wrong pin, kind or time.
  void Queue(std::uint32_t clock, std::int32_t dsp_number, PinFeed feed);
  void SetFloat(std::uint32_t clock, std::int32_t dsp_number, float value,
                std::int32_t status = STATUS_ONE_CHANGE);
  void SetList(std::uint32_t clock, std::int32_t dsp_number, std::int16_t value);
  void Stream(std::uint32_t clock, std::int32_t dsp_number, StreamSource source);
  // Queues any event to be delivered as is at event.time_stamp.
  void QueueEvent(const HostEvent& event);
  // Queues a status on an input whose buffer another pin fills; a clock already past is moved
  // to the current position. Safe on the audio path.
  void QueueLinkedStatus(std::uint32_t clock, std::int32_t dsp_number, std::int32_t status);
  std::size_t PendingEventCount() const { return m_events.Size(); }

  // Runs one block: process calls split at event times, each event delivered between them.
  void ProcessBlock();
  void ProcessBlocks(std::uint32_t block_count);
  // Clock of the next sample to produce.
  std::uint32_t Clock() const { return m_clock; }
  // Clock of element 0 of the buffers: the current block's, or between blocks the next one's.
  std::uint32_t BufferStartClock() const { return m_buffer_start_clock; }
  // The clock the host answers HOST_SAMPLE_CLOCK with right now.
  std::uint32_t Position() const { return m_call_state == CallState::kIdle ? m_clock : m_call_clock; }
  bool Sleeping() const { return m_sleeping; }

  // The last status the module sent on an output, by DSP number.
  const OutputStatus& LastStatus(std::int32_t dsp_number) const;
  // The value GUIHOST_SET_PIN_INT last gave a GUI-side pin, by list index.
  std::optional<std::int32_t> GuiPinValue(std::int32_t list_index) const;
  CallbackLog& Log() { return m_log; }
  const CallbackLog& Log() const { return m_log; }
  // The thread-state checks that options.thread_float_state asked for.
  const FloatStateMonitor& FloatState() const { return m_float_state; }

  // Called after every HOST_SET_PIN_STATUS is recorded, on the audio path: must not allocate.
  using StatusListener =
      std::function<void(std::int32_t dsp_number, std::int32_t status, std::uint32_t clock)>;
  void SetStatusListener(StatusListener listener) {
    m_status_listener = std::move(listener);
    UpdateObserved();
  }
  // Called after every callback of the DSP object is recorded, on the audio path: must not allocate.
  using HostCallListener = std::function<void(const CallbackRecord& record)>;
  void SetHostCallListener(HostCallListener listener) {
    m_host_call_listener = std::move(listener);
    UpdateObserved();
  }
  // Called just before (after == false) and just after every process call, outside the
  // allocation-counting scope.
  using ProcessCallListener =
      std::function<void(bool after, std::int32_t buffer_offset, std::int32_t sample_frames)>;
  void SetProcessCallListener(ProcessCallListener listener) {
    m_process_call_listener = std::move(listener);
    UpdateObserved();
  }

  // Called just before (after == false) and just after every event delivery, outside the
  // allocation-counting scope.
  using EventDeliveryListener = std::function<void(bool after, const HostEvent& event)>;
  void SetEventDeliveryListener(EventDeliveryListener listener) {
    m_event_delivery_listener = std::move(listener);
    UpdateObserved();
  }

  std::int32_t GuardFrames() const { return m_guard_frames; }
  // False when a canary frame around the host's own buffer of this DSP pin was overwritten.
  bool GuardsIntact(std::int32_t dsp_number) const;

  // Raw access for frame tests.
  DspEntry* Dsp() const { return m_dsp; }
  GuiEntry* Gui() const { return m_gui; }
  const ModuleLibrary& Library() const { return *m_library; }
  // DspEntry.dispatch with these arguments.
  std::int32_t Dispatch(std::int32_t opcode, std::int32_t index = 0, std::int32_t value = 0,
                        void* ptr = nullptr, float opt = 0.0f);
  // GuiEntry.dispatch with these arguments; throws HostError without a GUI object.
  std::int32_t GuiDispatch(std::int32_t opcode, std::int32_t index = 0, std::int32_t value = 0,
                           void* ptr = nullptr, float opt = 0.0f);
  // DspEntry.event now; HOST_SAMPLE_CLOCK answers Clock() whatever the event's stamp.
  void DeliverRawEvent(const HostEvent& event);
  // DspEntry.process(offset, frames) now; HOST_SAMPLE_CLOCK answers BufferStartClock() + offset.
  void RawProcess(std::int32_t buffer_offset, std::int32_t sample_frames);
  // Moves the clock and the buffer start; queued events keep their clocks.
  void SetClock(std::uint32_t clock);

 private:
  enum class EventAction { kRaw, kFeed, kLinkedStatus };

  struct PendingEvent {
    std::uint32_t clock;
    EventAction action;
    std::int32_t dsp_number;
    std::int32_t status;
    PinFeed::Kind feed_kind;
    float float_value;
    std::int32_t integer_value;
    std::int32_t stream_index;
    HostEvent raw;
  };

  enum class InputSignal { kNone, kConstant, kStream, kLinked };

  struct InputState {
    InputSignal signal = InputSignal::kNone;
    float constant = 0.0f;
    std::int32_t stream_index = -1;
    bool refill_at_block_start = false;
    std::optional<PinFeed> start_feed;
  };

  enum class CallState { kIdle, kEvent, kProcess };
  class CallStateScope;

  static std::intptr_t HostCallbackEntry(void* entry, std::int32_t opcode, std::int32_t index,
                                         std::int32_t value, void* ptr, float opt);
  // The instance of an entry that is not the DSP object of the instance the
  // host is calling on this thread (current, or null): current's GUI object,
  // or another instance's object; null for an unknown entry.
  static Instance* OwnerOf(const void* entry, Instance* current);
  // The callback's helpers are hidden: called straight, not through the PLT,
  // they leave the callback's own path without a GOT set-up.
#define KESTREL_HOST_LOCAL __attribute__((noinline, visibility("hidden")))
  // A callback from anything but the DSP object the host is calling on this thread.
  KESTREL_HOST_LOCAL static std::intptr_t AnswerOtherCaller(void* entry, Instance* current, std::int32_t opcode,
                                                            std::int32_t index, std::int32_t value, void* ptr,
                                                            float opt);
  // The listeners, out of line: the callback tests only whether anything observes.
  KESTREL_HOST_LOCAL void NotifyHostCall(std::int32_t opcode, std::int32_t index, std::int32_t value, void* ptr,
                                         float opt, std::uint32_t now);
  KESTREL_HOST_LOCAL void NotifyStatus(std::int32_t dsp_number, std::int32_t status, std::uint32_t clock);
  std::intptr_t AnswerDsp(std::int32_t opcode, std::int32_t index, std::int32_t value, void* ptr,
                          float opt);
  // The opcodes AnswerDsp does not answer itself; now is the clock it logged.
  KESTREL_HOST_LOCAL std::intptr_t AnswerDspRest(std::int32_t opcode, std::int32_t index, std::int32_t value,
                                                 std::uint32_t now);
#undef KESTREL_HOST_LOCAL
  std::intptr_t AnswerGui(std::int32_t opcode, std::int32_t index, std::int32_t value, void* ptr,
                          float opt);

  void CloseObjects();
  void ReadPinDescriptions();
  void GiveBuffers();
  std::int32_t PinCountAnswer() const;
  void CheckInput(std::int32_t dsp_number, PinFeed::Kind kind) const;
  PinFeed DefaultFeed(const PinInfo& pin) const;
  // The event that gives input `dsp_number` the value or stream of `feed`.
  PendingEvent FeedEvent(std::uint32_t clock, std::int32_t dsp_number, PinFeed feed);
  void Enqueue(const PendingEvent& event);
  void DeliverDue(std::uint32_t now);
  void Deliver(const PendingEvent& event);
  void ApplyFeed(const PendingEvent& event);
  void CallEventEntry(const HostEvent& event, std::uint32_t clock);
  void CallProcessEntry(std::int32_t buffer_offset, std::int32_t sample_frames);
  // The calls while a listener or the thread-state monitor is on.
  void ObservedEventCall(HostEvent& delivered);
  void ObservedProcessCall(ProcessEntryFn process, std::int32_t buffer_offset, std::int32_t sample_frames);
  void UpdateObserved();
  void RefillInputsAtBlockStart();
  float* AllocateOwnBuffer(std::size_t slot);
  std::int32_t OffsetInBlock(std::uint32_t clock) const;

  std::shared_ptr<ModuleLibrary> m_library;
  float m_sample_rate;
  std::int32_t m_block_size_frames;
  std::int32_t m_guard_frames;
  std::optional<std::int32_t> m_pin_count_override;
  DspEntry* m_dsp = nullptr;
  GuiEntry* m_gui = nullptr;
  bool m_opened = false;

  std::vector<PinInfo> m_pins;
  std::vector<std::int32_t> m_dsp_pins;  // list index by DSP number
  std::vector<std::vector<float>> m_own_buffers;
  std::vector<float*> m_buffers;
  std::vector<InputState> m_inputs;
  std::vector<OutputStatus> m_output_statuses;
  std::vector<std::optional<std::int32_t>> m_gui_pin_values;
  std::vector<StreamSource> m_stream_sources;

  ClockQueue<PendingEvent> m_events;

  std::uint32_t m_clock;
  std::uint32_t m_buffer_start_clock;
  std::uint32_t m_call_clock = 0;
  CallState m_call_state = CallState::kIdle;
  bool m_sleeping = false;

  CallbackLog m_log;
  // Set while any listener or the thread-state monitor is on: the calls and
  // answers test this alone and otherwise take their plain path.
  bool m_observed = false;
  StatusListener m_status_listener;
  HostCallListener m_host_call_listener;
  ProcessCallListener m_process_call_listener;
  EventDeliveryListener m_event_delivery_listener;
  FloatStateMonitor m_float_state;
};

}  // namespace kestrel::host
