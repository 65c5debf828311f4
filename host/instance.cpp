/*
 * Hosts one loaded module: creates its DSP object and optional GUI object, feeds its inputs, runs
 * it block by block and answers its callbacks. Feeds and statuses wait in a clock-ordered queue;
 * ProcessBlock delivers them and cuts the block into process calls between them. Calls into the
 * module are made with this instance current on the thread, so HostCallbackEntry can route the
 * usual callback without the registry's lock. Pins are read and buffers handed out before the
 * module opens. Buffers are shared before Open, and start feeds are set before DeliverDefaults.
 */
#include "host/instance.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>

#include "host/allocation_counter.h"
#include "host/entry_registry.h"
#include "host/host_error.h"
#include "host_frame/opcodes.h"

namespace kestrel::host {
namespace {

// Bounds the description loop for a module that never answers 0: indices 0 to 65535 are asked, and
// reaching 65536 throws.
constexpr std::int32_t kMaxPinDescriptions = 1 << 16;

// The instance whose module object the host is calling on this thread; the
// callback checks the entry address against it before looking further.
thread_local Instance* t_current_instance = nullptr;

class CurrentInstance {
 public:
  explicit CurrentInstance(Instance* instance) : m_saved(t_current_instance) { t_current_instance = instance; }
  ~CurrentInstance() { t_current_instance = m_saved; }
  CurrentInstance(const CurrentInstance&) = delete;
  CurrentInstance& operator=(const CurrentInstance&) = delete;

 private:
  Instance* m_saved;
};

std::int32_t ParseIntegerOrZero(const std::string& text) {
  try {
    return text.empty() ? 0 : static_cast<std::int32_t>(std::stol(text));
  } catch (const std::exception&) {
    throw HostError("\"" + text + "\" is not an integer");
  }
}

}  // namespace

// The option checks throw before the module is asked for anything. From the first makeModule on, a
// failure goes through the catch block, because the destructor does not run for an object whose
// constructor throws.
Instance::Instance(std::shared_ptr<ModuleLibrary> library, const InstanceOptions& options)
    : m_library(std::move(library)),
      m_sample_rate(options.sample_rate),
      m_block_size_frames(options.block_size_frames),
      m_guard_frames(options.buffer_guard_frames),
      m_pin_count_override(options.pin_count_override),
      m_clock(options.start_clock),
      m_buffer_start_clock(options.start_clock),
      m_log(options.log_capacity),
      m_float_state(options.thread_float_state) {
  UpdateObserved();
  if (m_library == nullptr) throw HostError("no module library given");
  if (m_block_size_frames < 1 || m_block_size_frames > kMaxBlockSizeFrames) {
    throw HostError("block size " + std::to_string(m_block_size_frames) + " is outside 1 to " +
                    std::to_string(kMaxBlockSizeFrames));
  }
  if (m_guard_frames < 0 || m_guard_frames > kMaxBlockSizeFrames) {
    throw HostError("buffer guard of " + std::to_string(m_guard_frames) + " frames is outside 0 to " +
                    std::to_string(kMaxBlockSizeFrames));
  }
  m_events.Reserve(std::max<std::size_t>(options.event_capacity, 1));
  CurrentInstance current(this);
  try {
    {
      FloatStateMonitor::Call call(m_float_state, "after makeModule");
      // A callback made while makeModule runs comes before m_dsp is set and the entry registered,
      // so it finds no owner and is answered 0.
      m_dsp = static_cast<DspEntry*>(m_library->MakeModule(0, 1, &HostCallbackEntry, options.host_word));
    }
    if (m_dsp == nullptr) throw HostError(m_library->Path() + ": makeModule(0, 1) answered null");
    RegisterEntry(m_dsp, this);
    if (options.create_gui) {
      {
        FloatStateMonitor::Call call(m_float_state, "after makeModule");
        m_gui = static_cast<GuiEntry*>(m_library->MakeModule(0, 2, &HostCallbackEntry, options.host_word));
      }
      if (m_gui == nullptr) throw HostError(m_library->Path() + ": makeModule(0, 2) answered null");
      RegisterEntry(m_gui, this);
    }
    // The module learns rate and block size first, then describes its pins; the buffers depend on
    // those pins and are in its variables before MOD_OPEN.
    Dispatch(MOD_SET_SAMPLE_RATE, 0, 0, nullptr, m_sample_rate);
    Dispatch(MOD_SET_BLOCK_SIZE, 0, m_block_size_frames);
    ReadPinDescriptions();
    GiveBuffers();
    if (options.open) {
      Open();
      if (options.deliver_defaults) DeliverDefaults();
    }
  } catch (...) {
    CloseObjects();
    throw;
  }
}

Instance::~Instance() { CloseObjects(); }

// Closes the GUI object before the DSP object. Each pointer and registration stays until its close
// call returns, so callbacks made while closing still find this instance; clearing the pointer
// afterwards makes a second run do nothing.
void Instance::CloseObjects() {
  CurrentInstance current(this);
  if (m_gui != nullptr) {
    GuiEntry* gui = m_gui;
    FloatStateMonitor::Call call(m_float_state, "after GUI dispatch");
    gui->dispatch(gui, GUI_CLOSE, 0, 0, nullptr, 0.0f);
    m_gui = nullptr;
    UnregisterEntry(gui);
  }
  if (m_dsp != nullptr) {
    DspEntry* dsp = m_dsp;
    FloatStateMonitor::Call call(m_float_state, "after dispatch");
    dsp->dispatch(dsp, MOD_CLOSE, 0, 0, nullptr, 0.0f);
    m_dsp = nullptr;
    UnregisterEntry(dsp);
  }
}

// Asks for descriptions by index until the module answers 0. DSP pins also get consecutive DSP
// numbers, by which buffers and inputs are indexed: a list of DSP, GUI, DSP pins gets the numbers
// 0, -1, 1 and leaves m_dsp_pins as {0, 2}.
void Instance::ReadPinDescriptions() {
  for (std::int32_t index = 0;; ++index) {
    if (index >= kMaxPinDescriptions) {
      throw HostError(m_library->Path() + ": more than " + std::to_string(kMaxPinDescriptions) +
                      " pin descriptions");
    }
    PinProperties props{};
    if (Dispatch(MOD_DESCRIBE_PIN, index, 0, &props) == 0) break;
    const std::int32_t dsp_number = IsDspPin(props) ? static_cast<std::int32_t>(m_dsp_pins.size()) : -1;
    m_pins.push_back(MakePinInfo(props, index, dsp_number));
    if (dsp_number >= 0) m_dsp_pins.push_back(index);
  }
  m_gui_pin_values.resize(m_pins.size());
}

std::int32_t Instance::PinCountAnswer() const {
  return m_pin_count_override.value_or(static_cast<std::int32_t>(m_dsp_pins.size()));
}

void Instance::GiveBuffers() {
  // The answered count can be overridden, so the tables cover the larger of it and the real count:
  // 2 DSP pins with an override of 5 give 5 slots, and a negative override still gives 2. Slots
  // without a DT_FSAMPLE pin stay null.
  const std::size_t slots = std::max<std::size_t>(m_dsp_pins.size(), std::max(PinCountAnswer(), 0));
  m_own_buffers.resize(slots);
  m_buffers.assign(slots, nullptr);
  m_inputs.resize(slots);
  m_output_statuses.resize(slots);
  for (std::size_t dsp_number = 0; dsp_number < m_dsp_pins.size(); ++dsp_number) {
    const PinInfo& pin = m_pins[static_cast<std::size_t>(m_dsp_pins[dsp_number])];
    if (pin.datatype != DT_FSAMPLE) continue;
    AllocateOwnBuffer(dsp_number);
    if (pin.variable != nullptr) *static_cast<float**>(pin.variable) = m_buffers[dsp_number];
  }
}

// Lays out guard, block, guard in one vector: with 64 frames and a guard of 8 it holds 80 floats,
// the module gets element 8, and the canary fills 0 to 7 and 72 to 79.
float* Instance::AllocateOwnBuffer(std::size_t slot) {
  float canary;
  std::memcpy(&canary, &kGuardCanaryBits, sizeof canary);
  std::vector<float>& storage = m_own_buffers[slot];
  storage.assign(static_cast<std::size_t>(m_block_size_frames + 2 * m_guard_frames), canary);
  std::fill_n(storage.begin() + m_guard_frames, m_block_size_frames, 0.0f);
  m_buffers[slot] = storage.data() + m_guard_frames;
  return m_buffers[slot];
}

// Slots that do not exist or have no storage count as intact. Only the instance's own storage is
// examined, so a shared input buffer is not covered.
bool Instance::GuardsIntact(std::int32_t dsp_number) const {
  if (dsp_number < 0 || static_cast<std::size_t>(dsp_number) >= m_own_buffers.size()) return true;
  const std::vector<float>& storage = m_own_buffers[static_cast<std::size_t>(dsp_number)];
  if (storage.empty()) return true;
  const auto guard = static_cast<std::size_t>(m_guard_frames);
  const std::size_t after = guard + static_cast<std::size_t>(m_block_size_frames);
  for (std::size_t i = 0; i < guard; ++i) {
    // Bits are compared, not floats, so the result does not hinge on how the pattern compares as a
    // float; a NaN, say, differs from itself.
    std::uint32_t before_bits, after_bits;
    std::memcpy(&before_bits, &storage[i], sizeof before_bits);
    std::memcpy(&after_bits, &storage[after + i], sizeof after_bits);
    if (before_bits != kGuardCanaryBits || after_bits != kGuardCanaryBits) return false;
  }
  return true;
}

void Instance::Open() {
  if (m_opened) throw HostError(m_library->Path() + ": instance opened twice");
  Dispatch(MOD_OPEN);
  m_opened = true;
}

const PinInfo& Instance::DspPin(std::int32_t dsp_number) const {
  if (dsp_number < 0 || dsp_number >= DspPinCount()) {
    throw HostError(m_library->Path() + ": no DSP pin " + std::to_string(dsp_number));
  }
  return m_pins[static_cast<std::size_t>(m_dsp_pins[static_cast<std::size_t>(dsp_number)])];
}

std::int32_t Instance::DspNumberOf(const std::string& pin_name) const {
  for (const PinInfo& pin : m_pins) {
    if (pin.name == pin_name && pin.IsDsp()) return pin.dsp_number;
  }
  throw HostError(m_library->Path() + ": no DSP pin named \"" + pin_name + "\"");
}

float* Instance::Buffer(std::int32_t dsp_number) const {
  if (dsp_number < 0 || static_cast<std::size_t>(dsp_number) >= m_buffers.size()) return nullptr;
  return m_buffers[static_cast<std::size_t>(dsp_number)];
}

PinFeed Instance::DefaultFeed(const PinInfo& pin) const {
  switch (pin.datatype) {
    case DT_FSAMPLE:
      return PinFeed::Float(FloatPinValueOf(pin.default_text));
    case DT_LIST:
      return PinFeed::Integer(pin.default_text.empty() ? 0 : ListValueOf(pin, pin.default_text));
    default:
      return PinFeed::Integer(ParseIntegerOrZero(pin.default_text));
  }
}

// Only stores the feed; DeliverDefaults applies it in place of the pin's default text.
void Instance::SetStartFeed(std::int32_t dsp_number, PinFeed feed) {
  CheckInput(dsp_number, feed.kind);
  m_inputs[static_cast<std::size_t>(dsp_number)].start_feed = std::move(feed);
}

// Makes an input read the caller's buffer, which has to hold a block and stay alive while the
// module can read it. Marking the input kLinked makes CheckInput refuse later feeds and the
// block-start refill leave the buffer alone.
void Instance::ShareInputBuffer(std::int32_t dsp_number, float* buffer) {
  const PinInfo& pin = DspPin(dsp_number);
  if (!pin.IsInput() || pin.datatype != DT_FSAMPLE) {
    throw HostError(m_library->Path() + ": pin \"" + pin.name + "\" is not a DT_FSAMPLE input");
  }
  if (m_opened) throw HostError(m_library->Path() + ": inputs are connected before the instance opens");
  if (buffer == nullptr) throw HostError("no buffer to share");
  m_buffers[static_cast<std::size_t>(dsp_number)] = buffer;
  if (pin.variable != nullptr) *static_cast<float**>(pin.variable) = buffer;
  m_inputs[static_cast<std::size_t>(dsp_number)].signal = InputSignal::kLinked;
}

// Tells the module about each input in DSP-number order, at the current clock and without the
// queue. A linked input gets only a status, since its producer fills the buffer; the others take
// the start feed or, without one, the pin's default.
void Instance::DeliverDefaults() {
  CurrentInstance current(this);
  const std::uint32_t now = Position();
  for (std::int32_t dsp_number = 0; dsp_number < DspPinCount(); ++dsp_number) {
    const PinInfo& pin = DspPin(dsp_number);
    if (!pin.IsInput()) continue;
    const InputState& input = m_inputs[static_cast<std::size_t>(dsp_number)];
    PendingEvent event{};
    event.clock = now;
    event.dsp_number = dsp_number;
    if (input.signal == InputSignal::kLinked) {
      event.action = EventAction::kLinkedStatus;
      event.status = STATUS_ONE_CHANGE;
    } else {
      event = FeedEvent(now, dsp_number, input.start_feed ? *input.start_feed : DefaultFeed(pin));
    }
    Deliver(event);
  }
}

void Instance::CheckInput(std::int32_t dsp_number, PinFeed::Kind kind) const {
  const PinInfo& pin = DspPin(dsp_number);
  if (!pin.IsInput()) throw HostError(m_library->Path() + ": pin \"" + pin.name + "\" is not an input");
  if (m_inputs[static_cast<std::size_t>(dsp_number)].signal == InputSignal::kLinked) {
    throw HostError(m_library->Path() + ": pin \"" + pin.name + "\" is connected; its producer sets it");
  }
  const bool wants_float = kind != PinFeed::Kind::kInteger;
  if (wants_float != (pin.datatype == DT_FSAMPLE)) {
    throw HostError(m_library->Path() + ": pin \"" + pin.name +
                    (wants_float ? "\" takes an integer, not a float" : "\" takes a float, not an integer"));
  }
}

void Instance::Queue(std::uint32_t clock, std::int32_t dsp_number, PinFeed feed) {
  CheckInput(dsp_number, feed.kind);
  // The signed difference keeps the test right across the wrap: from clock 0xFFFFFFF0, an event at
  // 5 is 21 samples ahead, while one at 0xFFFFFFE0 gives -16 and is refused.
  if (static_cast<std::int32_t>(clock - Position()) < 0) {
    throw HostError(m_library->Path() + ": event at clock " + std::to_string(clock) +
                    " is before the current clock " + std::to_string(Position()));
  }
  Enqueue(FeedEvent(clock, dsp_number, std::move(feed)));
}

Instance::PendingEvent Instance::FeedEvent(std::uint32_t clock, std::int32_t dsp_number, PinFeed feed) {
  PendingEvent event{};
  event.clock = clock;
  event.action = EventAction::kFeed;
  event.dsp_number = dsp_number;
  event.status = feed.status;
  event.feed_kind = feed.kind;
  event.float_value = feed.float_value;
  event.integer_value = feed.integer_value;
  // The event carries an index into m_stream_sources, because the source is needed again at each
  // block start after the event itself is gone.
  if (feed.kind == PinFeed::Kind::kStream) {
    event.stream_index = static_cast<std::int32_t>(m_stream_sources.size());
    m_stream_sources.push_back(std::move(feed.stream));
  }
  return event;
}

void Instance::SetFloat(std::uint32_t clock, std::int32_t dsp_number, float value, std::int32_t status) {
  Queue(clock, dsp_number, PinFeed::Float(value, status));
}

void Instance::SetList(std::uint32_t clock, std::int32_t dsp_number, std::int16_t value) {
  Queue(clock, dsp_number, PinFeed::Integer(value));
}

void Instance::Stream(std::uint32_t clock, std::int32_t dsp_number, StreamSource source) {
  Queue(clock, dsp_number, PinFeed::Stream(std::move(source)));
}

void Instance::QueueEvent(const HostEvent& event) {
  if (static_cast<std::int32_t>(event.time_stamp - Position()) < 0) {
    throw HostError(m_library->Path() + ": event at clock " + std::to_string(event.time_stamp) +
                    " is before the current clock " + std::to_string(Position()));
  }
  PendingEvent pending{};
  pending.clock = event.time_stamp;
  pending.action = EventAction::kRaw;
  pending.raw = event;
  Enqueue(pending);
}

// A status that comes late is moved to the current clock instead of refused: one for clock 90 at
// position 100 is queued for 100.
void Instance::QueueLinkedStatus(std::uint32_t clock, std::int32_t dsp_number, std::int32_t status) {
  const std::uint32_t now = Position();
  PendingEvent pending{};
  pending.clock = static_cast<std::int32_t>(clock - now) < 0 ? now : clock;
  pending.action = EventAction::kLinkedStatus;
  pending.dsp_number = dsp_number;
  pending.status = status;
  Enqueue(pending);
}

void Instance::Enqueue(const PendingEvent& event) { m_events.Push(event, m_clock); }

// PopFront gives a copy, so an event queued from inside the delivery may move the storage without
// harm; if it is already due, the same loop delivers it.
void Instance::DeliverDue(std::uint32_t now) {
  while (m_events.FrontDue(now)) Deliver(m_events.PopFront());
}

// Unsigned subtraction folds both sides into one test: with a block of 64 starting at 1000, clock
// 1016 gives 16, while 999 wraps to a huge offset and, like 1064, gives 64, meaning that no frames
// are left.
std::int32_t Instance::OffsetInBlock(std::uint32_t clock) const {
  const std::uint32_t offset = clock - m_buffer_start_clock;
  return offset < static_cast<std::uint32_t>(m_block_size_frames) ? static_cast<std::int32_t>(offset)
                                                                   : m_block_size_frames;
}

// Writes a feed into the module's memory before the status event announces it. Integers go to the
// pin's variable; floats and streams fill the buffer from the current position on, since earlier
// frames may already be processed.
void Instance::ApplyFeed(const PendingEvent& event) {
  const PinInfo& pin = DspPin(event.dsp_number);
  InputState& input = m_inputs[static_cast<std::size_t>(event.dsp_number)];
  if (event.feed_kind == PinFeed::Kind::kInteger) {
    if (pin.variable == nullptr) return;
    // The width written follows the datatype, so the value is cut to fit: 300 on a DT_BYTE pin is
    // stored as 44.
    switch (pin.datatype) {
      case DT_LIST:
        *static_cast<std::int16_t*>(pin.variable) = static_cast<std::int16_t>(event.integer_value);
        break;
      case DT_BYTE:
        *static_cast<std::uint8_t*>(pin.variable) = static_cast<std::uint8_t>(event.integer_value);
        break;
      case DT_WORD:
      case DT_INTEGER:
        *static_cast<std::int32_t*>(pin.variable) = event.integer_value;
        break;
      default:
        break;
    }
    return;
  }
  float* buffer = m_buffers[static_cast<std::size_t>(event.dsp_number)];
  const std::int32_t offset = OffsetInBlock(Position());
  const std::int32_t frames = m_block_size_frames - offset;
  if (event.feed_kind == PinFeed::Kind::kFloat) {
    std::fill(buffer + offset, buffer + m_block_size_frames, event.float_value);
    input.signal = InputSignal::kConstant;
    input.constant = event.float_value;
    // An event 16 frames in leaves elements 0 to 15 with older data, so the next block start must
    // fill the whole buffer; at offset 0 it is already uniform.
    input.refill_at_block_start = offset > 0;
  } else {
    input.signal = InputSignal::kStream;
    input.stream_index = event.stream_index;
    // A stream has new samples for each block, so the flag stays set until a constant replaces it.
    input.refill_at_block_start = true;
    if (frames > 0) m_stream_sources[static_cast<std::size_t>(event.stream_index)](Position(), buffer + offset, frames);
  }
}

// Raw events pass straight through. The others become an EV_PIN_STATUS with the status in
// int_value and the DSP number in ptr_value, stamped with the present clock, which is later than
// the event's own if it is delivered late.
void Instance::Deliver(const PendingEvent& event) {
  const std::uint32_t now = Position();
  if (event.action == EventAction::kRaw) {
    CallEventEntry(event.raw, now);
    return;
  }
  if (event.action == EventAction::kFeed) ApplyFeed(event);
  HostEvent status_event{};
  status_event.time_stamp = now;
  status_event.kind = EV_PIN_STATUS;
  status_event.int_value = event.status;
  status_event.ptr_value = event.dsp_number;
  CallEventEntry(status_event, now);
}

// Caches whether anything watches, so the hot calls test one flag. It has to run again after a
// listener or the monitor's state changes, or the call paths keep the old answer.
void Instance::UpdateObserved() {
  m_observed = m_status_listener || m_host_call_listener || m_process_call_listener ||
               m_event_delivery_listener || m_float_state.State().has_value();
}

// The call state for the length of one call into the module, so that callbacks
// made from inside it answer with the clock of the call.
class Instance::CallStateScope {
 public:
  CallStateScope(Instance& instance, CallState state, std::uint32_t clock)
      : m_instance(instance), m_saved_state(instance.m_call_state), m_saved_clock(instance.m_call_clock) {
    instance.m_call_state = state;
    instance.m_call_clock = clock;
  }
  ~CallStateScope() {
    m_instance.m_call_state = m_saved_state;
    m_instance.m_call_clock = m_saved_clock;
  }
  CallStateScope(const CallStateScope&) = delete;
  CallStateScope& operator=(const CallStateScope&) = delete;

 private:
  Instance& m_instance;
  CallState m_saved_state;
  std::uint32_t m_saved_clock;
};

// Wakes the instance: m_sleeping is cleared before the call, so that a HOST_SLEEP made by the
// event handler itself still holds afterwards. The module gets a copy, and whatever it writes
// there does not reach the caller's event.
void Instance::CallEventEntry(const HostEvent& event, std::uint32_t clock) {
  if (m_dsp == nullptr) return;
  CurrentInstance current(this);
  const CallStateScope call_state(*this, CallState::kEvent, clock);
  m_sleeping = false;
  HostEvent delivered = event;
  if (m_observed) return ObservedEventCall(delivered);
  const AudioPathScope audio_path;
  m_dsp->event(m_dsp->object, &delivered);
}

// Listeners run outside AudioPathScope and see the event before the call and again after it, with
// any change the module made to it.
void Instance::ObservedEventCall(HostEvent& delivered) {
  if (m_event_delivery_listener) m_event_delivery_listener(false, delivered);
  {
    const AudioPathScope audio_path;
    FloatStateMonitor::Call call(m_float_state, "after event");
    m_dsp->event(m_dsp->object, &delivered);
  }
  if (m_event_delivery_listener) m_event_delivery_listener(true, delivered);
}

// Does not make the instance current; ProcessBlock and RawProcess do so first, and a new caller
// must too. The entry is read from the record on each call, and a null one skips the call.
inline void Instance::CallProcessEntry(std::int32_t buffer_offset, std::int32_t sample_frames) {
  DspEntry* const dsp = m_dsp;
  if (dsp == nullptr) return;
  const ProcessEntryFn process = dsp->process;
  if (process == nullptr) return;
  const CallStateScope call_state(*this, CallState::kProcess,
                                  m_buffer_start_clock + static_cast<std::uint32_t>(buffer_offset));
  if (m_observed) return ObservedProcessCall(process, buffer_offset, sample_frames);
  const AudioPathScope audio_path;
  process(dsp->object, buffer_offset, sample_frames);
}

void Instance::ObservedProcessCall(ProcessEntryFn process, std::int32_t buffer_offset,
                                   std::int32_t sample_frames) {
  if (m_process_call_listener) m_process_call_listener(false, buffer_offset, sample_frames);
  {
    const AudioPathScope audio_path;
    FloatStateMonitor::Call call(m_float_state, "after process");
    process(m_dsp->object, buffer_offset, sample_frames);
  }
  if (m_process_call_listener) m_process_call_listener(true, buffer_offset, sample_frames);
}

// Stream sources are asked for a full block from the block's first clock. A constant is filled
// once and then left, since the buffer keeps it. This runs even while the module sleeps.
void Instance::RefillInputsAtBlockStart() {
  for (std::size_t dsp_number = 0; dsp_number < m_inputs.size(); ++dsp_number) {
    InputState& input = m_inputs[dsp_number];
    if (!input.refill_at_block_start) continue;
    float* buffer = m_buffers[dsp_number];
    if (input.signal == InputSignal::kConstant) {
      std::fill(buffer, buffer + m_block_size_frames, input.constant);
      input.refill_at_block_start = false;
    } else if (input.signal == InputSignal::kStream) {
      m_stream_sources[static_cast<std::size_t>(input.stream_index)](m_buffer_start_clock, buffer,
                                                                     m_block_size_frames);
    }
  }
}

// Cuts the block at event clocks. With 64 frames and events 16 and 40 after the block start, the
// process calls are (0, 16), (16, 24) and (40, 24), each event delivered before the call that
// starts at its clock. While the module sleeps the calls are left out, but clocks and events go
// on.
void Instance::ProcessBlock() {
  CurrentInstance current(this);
  const std::uint32_t block_start = m_clock;
  m_buffer_start_clock = block_start;
  // Has to come after m_buffer_start_clock is set, from which streams are read, and before the
  // first delivery, whose feeds overwrite the buffer from their offset on.
  RefillInputsAtBlockStart();
  std::int32_t position = 0;
  while (position < m_block_size_frames) {
    m_clock = block_start + static_cast<std::uint32_t>(position);
    DeliverDue(m_clock);
    std::int32_t end = m_block_size_frames;
    if (!m_events.Empty()) {
      // DeliverDue has removed what is due, so the next clock lies beyond position and each pass
      // moves forward; one in a later block leaves the end at the block size.
      const std::uint32_t next = m_events.Front().clock - block_start;
      if (next < static_cast<std::uint32_t>(m_block_size_frames)) end = static_cast<std::int32_t>(next);
    }
    if (!m_sleeping) CallProcessEntry(position, end - position);
    position = end;
  }
  // Between blocks the buffers stand for the next block, so an event delivered
  // now reads and writes them from element 0.
  m_clock = block_start + static_cast<std::uint32_t>(m_block_size_frames);
  m_buffer_start_clock = m_clock;
}

void Instance::ProcessBlocks(std::uint32_t block_count) {
  for (std::uint32_t i = 0; i < block_count; ++i) ProcessBlock();
}

const OutputStatus& Instance::LastStatus(std::int32_t dsp_number) const {
  if (dsp_number < 0 || static_cast<std::size_t>(dsp_number) >= m_output_statuses.size()) {
    throw HostError(m_library->Path() + ": no DSP pin " + std::to_string(dsp_number));
  }
  return m_output_statuses[static_cast<std::size_t>(dsp_number)];
}

std::optional<std::int32_t> Instance::GuiPinValue(std::int32_t list_index) const {
  if (list_index < 0 || static_cast<std::size_t>(list_index) >= m_gui_pin_values.size()) return std::nullopt;
  return m_gui_pin_values[static_cast<std::size_t>(list_index)];
}

// After MOD_CLOSE the pointer and registration go, so CloseObjects does not close the object
// again; later dispatches throw, while events and process calls return without effect.
std::int32_t Instance::Dispatch(std::int32_t opcode, std::int32_t index, std::int32_t value, void* ptr,
                                float opt) {
  if (m_dsp == nullptr) throw HostError(m_library->Path() + ": the DSP object is closed");
  CurrentInstance current(this);
  DspEntry* dsp = m_dsp;
  std::int32_t result;
  {
    FloatStateMonitor::Call call(m_float_state, "after dispatch");
    result = dsp->dispatch(dsp, opcode, index, value, ptr, opt);
  }
  if (opcode == MOD_CLOSE) {
    m_dsp = nullptr;
    UnregisterEntry(dsp);
  }
  return result;
}

std::int32_t Instance::GuiDispatch(std::int32_t opcode, std::int32_t index, std::int32_t value, void* ptr,
                                   float opt) {
  if (m_gui == nullptr) throw HostError(m_library->Path() + ": the instance has no GUI object");
  CurrentInstance current(this);
  GuiEntry* gui = m_gui;
  std::int32_t result;
  {
    FloatStateMonitor::Call call(m_float_state, "after GUI dispatch");
    result = gui->dispatch(gui, opcode, index, value, ptr, opt);
  }
  if (opcode == GUI_CLOSE) {
    m_gui = nullptr;
    UnregisterEntry(gui);
  }
  return result;
}

// Bypasses the queue and the time-stamp check: the module gets the event at once, with m_clock as
// the call's clock.
void Instance::DeliverRawEvent(const HostEvent& event) { CallEventEntry(event, m_clock); }

// Passes offset and length on as given and, unlike ProcessBlock, calls the module even while it
// sleeps.
void Instance::RawProcess(std::int32_t buffer_offset, std::int32_t sample_frames) {
  CurrentInstance current(this);
  CallProcessEntry(buffer_offset, sample_frames);
}

// Leaves queued events as they are; Push needs their clocks to lie at or after the new one.
void Instance::SetClock(std::uint32_t clock) {
  m_clock = clock;
  m_buffer_start_clock = clock;
}

// The DSP object of the instance being called is the usual caller: that path
// is this function alone, and everything else is out of line.
std::intptr_t Instance::HostCallbackEntry(void* entry, std::int32_t opcode, std::int32_t index,
                                          std::int32_t value, void* ptr, float opt) {
  Instance* const instance = t_current_instance;
  if (__builtin_expect(instance == nullptr || entry != instance->m_dsp, 0)) {
    return AnswerOtherCaller(entry, instance, opcode, index, value, ptr, opt);
  }
  instance->m_float_state.CheckInCallback();
  return instance->AnswerDsp(opcode, index, value, ptr, opt);
}

// Reached for a GUI object, another instance's entry or a thread with no current instance; an
// unregistered entry is answered 0.
std::intptr_t Instance::AnswerOtherCaller(void* entry, Instance* current, std::int32_t opcode, std::int32_t index,
                                          std::int32_t value, void* ptr, float opt) {
  Instance* const instance = OwnerOf(entry, current);
  if (instance == nullptr) return 0;
  instance->m_float_state.CheckInCallback();
  if (entry != instance->m_dsp) return instance->AnswerGui(opcode, index, value, ptr, opt);
  return instance->AnswerDsp(opcode, index, value, ptr, opt);
}

void Instance::NotifyHostCall(std::int32_t opcode, std::int32_t index, std::int32_t value, void* ptr, float opt,
                              std::uint32_t now) {
  if (m_host_call_listener) {
    m_host_call_listener({CallerSide::kDsp, opcode, index, value, reinterpret_cast<std::intptr_t>(ptr), opt, now});
  }
}

void Instance::NotifyStatus(std::int32_t dsp_number, std::int32_t status, std::uint32_t clock) {
  if (m_status_listener) m_status_listener(dsp_number, status, clock);
}

// Checks the current instance's two objects first, which spares its GUI callbacks the registry's
// mutex.
Instance* Instance::OwnerOf(const void* entry, Instance* current) {
  if (current != nullptr && (entry == current->m_dsp || entry == current->m_gui)) return current;
  return InstanceOfEntry(entry);
}

// Inline in HostCallbackEntry, its caller on the audio path.
__attribute__((always_inline)) inline std::intptr_t Instance::AnswerDsp(std::int32_t opcode, std::int32_t index,
                                                                        std::int32_t value, void* ptr, float opt) {
  const std::uint32_t now = Position();
  // Written field by field into the log's slot; the listener's copy is built
  // only when something observes the instance.
  if (CallbackRecord* const slot = m_log.Claim()) {
    slot->side = CallerSide::kDsp;
    slot->opcode = opcode;
    slot->index = index;
    slot->value = value;
    slot->ptr = reinterpret_cast<std::intptr_t>(ptr);
    slot->opt = opt;
    slot->clock = now;
  }
  if (__builtin_expect(m_observed, 0)) {
    NotifyHostCall(opcode, index, value, ptr, opt, now);
  }
  // A status and the clocks are the calls a module makes while it streams:
  // they are answered here, the rest out of line.
  if (opcode == HOST_SET_PIN_STATUS) {
    if (index < 0 || static_cast<std::size_t>(index) >= m_output_statuses.size()) return 0;
    // For this opcode ptr is no address: it carries a clock, cut to 32 bits here.
    const auto clock = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(ptr));
    OutputStatus& status = m_output_statuses[static_cast<std::size_t>(index)];
    status.status = value;
    status.clock = clock;
    ++status.count;
    if (__builtin_expect(m_observed, 0)) NotifyStatus(index, value, clock);
    return 0;
  }
  if (opcode == HOST_BUFFER_START_CLOCK) return static_cast<std::intptr_t>(m_buffer_start_clock);
  if (opcode == HOST_SAMPLE_CLOCK) return static_cast<std::intptr_t>(now);
  return AnswerDspRest(opcode, index, value, now);
}

std::intptr_t Instance::AnswerDspRest(std::int32_t opcode, std::int32_t index, std::int32_t value,
                                      std::uint32_t now) {
  switch (opcode) {
    case HOST_SAMPLE_CLOCK:
      return static_cast<std::intptr_t>(now);
    case HOST_PIN_BUFFER: {
      if (index < 0 || static_cast<std::size_t>(index) >= m_buffers.size()) return 0;
      const auto slot = static_cast<std::size_t>(index);
      // Storage is created only outside event and process calls; inside one, a slot without a
      // buffer is answered 0.
      if (m_buffers[slot] == nullptr && m_call_state == CallState::kIdle) AllocateOwnBuffer(slot);
      return reinterpret_cast<std::intptr_t>(m_buffers[slot]);
    }
    case HOST_SLEEP:
      // Takes effect from the next process call on and lasts until an event is delivered.
      m_sleeping = true;
      return 0;
    case HOST_PIN_COUNT:
      return PinCountAnswer();
    case HOST_SEND_TO_GUI:
      if (m_gui != nullptr) {
        FloatStateMonitor::Call call(m_float_state, "after GUI dispatch");
        // Runs the GUI object before the DSP object's callback returns; a callback from it is
        // matched through m_gui in OwnerOf.
        m_gui->dispatch(m_gui, GUI_DSP_MESSAGE, index, value, nullptr, 0.0f);
      }
      return 0;
    case HOST_PROCESS_CHANGED:
    default:
      return 0;
  }
}

std::intptr_t Instance::AnswerGui(std::int32_t opcode, std::int32_t index, std::int32_t value, void* ptr,
                                  float opt) {
  m_log.Record({CallerSide::kGui, opcode, index, value, reinterpret_cast<std::intptr_t>(ptr), opt, Position()});
  // Here index counts the full pin list, not DSP numbers, to match the size of m_gui_pin_values.
  if (opcode == GUIHOST_SET_PIN_INT && index >= 0 && static_cast<std::size_t>(index) < m_gui_pin_values.size()) {
    m_gui_pin_values[static_cast<std::size_t>(index)] = value;
  }
  return 0;
}

}  // namespace kestrel::host
