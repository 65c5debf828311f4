/*
 * Runs a module instance through a plan drawn from a seed and records its output together with the
 * first break of each rule. BuildPlan fixes all feeds, events and bank edits in advance; a
 * ScenarioRun is then used in the order constructor, Begin, Step until Done, Finish. Listeners
 * around each process call do the checking: BeforeCall snapshots and marks the buffers, AfterCall
 * compares them, and OnHostCall notes what the module announces for later reporting. Runs can go
 * alone, interleaved block by block, or on threads, and the functions at the end compare two
 * finished outcomes.
 */
#include "tools/validate/scenario.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

#include "host/allocation_counter.h"
#include "host/host_error.h"
#include "host/instance.h"
#include "host_frame/opcodes.h"
#include "tools/validate/call_watchdog.h"
#include "tools/validate/test_catalog.h"
#include "tools/validate/validate_host.h"

namespace kestrel::validate {
namespace {

constexpr std::int32_t kGuardFrames = 16;
// Slots 0 to 7 may start with a sample, and most bank edits aim at them, so edits tend to hit
// slots that have content.
constexpr int kFilledSlots = 8;
// What the host writes over a call's range of every output before the call: a quiet NaN, whose
// bits survive a float passing through the x87 unit.
constexpr std::uint32_t kUnwrittenBits = 0x7FE1DEADu;

// Comparing bits lets a NaN equal itself and tells 0.0 from -0.0, neither of which == does.
std::uint32_t Bits(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// The same signal value: equal bits, or both zeros of either sign.
bool SameValue(float a, float b) { return Bits(a) == Bits(b) || (a == 0.0f && b == 0.0f); }

float FromBits(std::uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// Nine significant digits identify a float exactly; the bits also show which NaN it is.
std::string FloatText(float value) {
  char text[48];
  std::snprintf(text, sizeof text, "%.9g (0x%08X)", static_cast<double>(value), static_cast<unsigned>(Bits(value)));
  return text;
}

std::string Times(std::uint64_t count) { return std::to_string(count) + (count == 1 ? " time" : " times"); }

std::string CallText(std::uint32_t clock, std::int32_t offset, std::int32_t frames) {
  return "the process call at clock " + std::to_string(clock) + " (offset " + std::to_string(offset) + ", " +
         std::to_string(frames) + (frames == 1 ? " frame)" : " frames)");
}

// The clock counts from the start of the scenario; Step adds the spec's start_clock when it queues
// the event.
struct PlannedInput {
  std::uint32_t clock;
  std::int32_t dsp_number;
  host::PinFeed feed;
};

enum class BankEdit { kReplace, kClear, kSwitchTable };

// The clock picks the block before which the edit is applied, not an exact frame. The seed gives a
// replacement sample its own generator and is unused by the other kinds.
struct PlannedBankEdit {
  std::uint32_t clock;
  BankEdit kind;
  int slot;
  std::uint64_t seed;
};

// inputs and bank_edits must be in clock order, because Step walks each with an index that only
// moves forward.
struct Plan {
  std::vector<std::pair<std::int32_t, host::PinFeed>> start_feeds;
  std::vector<PlannedInput> inputs;
  std::vector<PlannedBankEdit> bank_edits;
  std::vector<RandomSample> initial_samples;  // slot by index; empty left: slot stays empty
  bool bank_connected = false;
};

host::PinFeed DrawFeed(RandomSource& random, const host::PinInfo& pin, const ScenarioSpec& spec, std::uint32_t clock) {
  switch (pin.datatype) {
    case DT_FSAMPLE: {
      // When streams are off the chance is not rolled, so the same seed gives different feeds with
      // and without streams.
      if (spec.streams && random.Chance(0.3f)) return host::PinFeed::Stream(DrawStream(random, pin, spec.values, clock));
      const float value = DrawFloat(random, pin, spec.values);
      // Of the 20 rolls, 0 and 1 give STATUS_STATIC (10%), 2 and 3 give STATUS_STREAMING (10%) if
      // streams are on, and the rest give STATUS_ONE_CHANGE.
      const std::uint32_t roll = random.Below(20);
      // A constant announced as streaming only where streams are wanted: "events only" means
      // every input holds one value between its events.
      const std::int32_t status =
          roll < 2 ? STATUS_STATIC : (roll < 4 && spec.streams) ? STATUS_STREAMING : STATUS_ONE_CHANGE;
      return host::PinFeed::Float(value, status);
    }
    case DT_LIST:
      return host::PinFeed::Integer(DrawListValue(random, pin), random.Chance(0.1f) ? STATUS_STATIC : STATUS_ONE_CHANGE);
    default:
      return host::PinFeed::Integer(DrawInteger(random, spec.values));
  }
}

// The block size and sample rate are not read here, so two specs that differ only in those get the
// same plan from the same pins. That makes runs at different block sizes comparable.
Plan BuildPlan(const host::Instance& instance, const ScenarioSpec& spec) {
  RandomSource random(spec.seed);
  // Every Fork takes one draw from random, so the order of these three lines is part of what a
  // seed means. With separate generators, switching random_start off leaves the events and bank
  // contents as they were.
  RandomSource start_random = random.Fork(1);
  RandomSource event_random = random.Fork(2);
  RandomSource bank_random = random.Fork(3);
  Plan plan;
  std::vector<std::int32_t> inputs;
  bool has_link = false;
  for (std::int32_t dsp = 0; dsp < instance.DspPinCount(); ++dsp) {
    const host::PinInfo& pin = instance.DspPin(dsp);
    if (!pin.IsInput()) continue;
    if (IsSampleLinkPin(pin)) {
      // Link pins stay out of the random inputs: their value has to be the bank's link value or 0,
      // which Begin and Step set.
      has_link = true;
      continue;
    }
    inputs.push_back(dsp);
    if (spec.random_start) plan.start_feeds.emplace_back(dsp, DrawFeed(start_random, pin, spec, 0));
  }
  if (!inputs.empty() && spec.mean_event_gap_frames > 0) {
    // 2000 frames with a mean gap of 100 give 21 events. A gap of 0 means no events, and the test
    // above keeps it out of this division.
    const std::uint32_t count = spec.duration_frames / spec.mean_event_gap_frames + 1;
    std::vector<std::uint32_t> clocks;
    for (std::uint32_t i = 0; i < count; ++i) {
      // Some events share a clock with the one before.
      if (!clocks.empty() && event_random.Chance(0.15f)) {
        clocks.push_back(clocks.back());
      } else {
        clocks.push_back(event_random.Below(spec.duration_frames));
      }
    }
    // Sorted before pins and feeds are drawn, so plan.inputs comes out in clock order and each
    // feed is drawn for its final clock.
    std::sort(clocks.begin(), clocks.end());
    for (const std::uint32_t clock : clocks) {
      const std::int32_t dsp = inputs[event_random.Below(static_cast<std::uint32_t>(inputs.size()))];
      plan.inputs.push_back({clock, dsp, DrawFeed(event_random, instance.DspPin(dsp), spec, clock)});
    }
  }
  if (has_link) {
    // One plan in ten leaves the link unconnected, so the module also runs with a link value of 0.
    plan.bank_connected = !bank_random.Chance(0.1f);
    for (int slot = 0; slot < kFilledSlots; ++slot) {
      // An empty RandomSample still takes its place in the list, because the index is the slot
      // number.
      plan.initial_samples.push_back(bank_random.Chance(0.85f) ? DrawSample(bank_random) : RandomSample{});
    }
    if (spec.bank_edits && plan.bank_connected) {
      // About half as many edits as events: 2000 frames with a gap of 100 give 11. The max keeps a
      // gap of 0 from dividing by zero.
      const std::uint32_t count = spec.duration_frames / (2 * std::max<std::uint32_t>(spec.mean_event_gap_frames, 1)) + 1;
      for (std::uint32_t i = 0; i < count; ++i) {
        PlannedBankEdit edit{};
        edit.clock = bank_random.Below(spec.duration_frames);
        const std::uint32_t roll = bank_random.Below(8);
        // Five rolls in eight replace a sample, two clear a slot and one switches the table.
        edit.kind = roll < 5 ? BankEdit::kReplace : roll < 7 ? BankEdit::kClear : BankEdit::kSwitchTable;
        // One edit in five draws its slot from the whole table, so slots that began empty can be
        // filled or cleared too.
        edit.slot = bank_random.Chance(0.8f) ? static_cast<int>(bank_random.Below(kFilledSlots))
                                             : static_cast<int>(bank_random.Below(kSampleTableRecords));
        edit.seed = bank_random.Next64();
        plan.bank_edits.push_back(edit);
      }
      std::sort(plan.bank_edits.begin(), plan.bank_edits.end(),
                [](const PlannedBankEdit& a, const PlannedBankEdit& b) { return a.clock < b.clock; });
    }
  }
  return plan;
}

// Kept for every process call until the end of the run, since the budget rests on medians that are
// known only then.
struct CallTime {
  std::int64_t nanoseconds;
  std::int32_t frames;
  std::int32_t offset;
  std::uint32_t clock;
};

// The listeners set in Begin capture this, so the object must stay at its address from then on;
// the functions that handle several runs hold them by pointer. The instance, bank and all
// bookkeeping belong to one run and are not shared.
class ScenarioRun {
 public:
  ScenarioRun(const std::shared_ptr<host::ModuleLibrary>& library, const ScenarioSpec& spec) : m_spec(spec) {
    host::InstanceOptions options;
    options.sample_rate = spec.sample_rate;
    options.block_size_frames = spec.block_size_frames;
    options.start_clock = spec.start_clock;
    // The start values wait until Begin has set the feeds and listeners; delivered by the
    // constructor, they would go unchecked.
    options.deliver_defaults = false;
    options.log_capacity = 256;
    options.buffer_guard_frames = kGuardFrames;
    options.thread_float_state = spec.thread_float_state;
    // A limit of 0 leaves the watchdog off. The same condition guards the calls that enter and
    // leave a watched call, and these have to stay paired.
    if (spec.hang_limit_seconds > 0.0) StartCallWatchdog(spec.hang_limit_seconds);
    try {
      m_instance = std::make_unique<host::Instance>(library, options);
    } catch (const host::HostError& error) {
      throw TestFailure(error.what());
    }
    m_bank = std::make_unique<SampleBank>(spec.bank_allocation);
    for (std::int32_t dsp = 0; dsp < m_instance->DspPinCount(); ++dsp) {
      const host::PinInfo& pin = m_instance->DspPin(dsp);
      // The lists hold DSP pin numbers. The per-output vectors below are indexed by position in
      // m_outputs instead, and the input snapshots by position in m_inputs.
      if (pin.datatype != DT_FSAMPLE || m_instance->Buffer(dsp) == nullptr) continue;
      if (pin.IsInput()) {
        m_inputs.push_back(dsp);
        // A link pin is in both lists, so its buffer is also checked for writes by the module.
        if (IsSampleLinkPin(pin)) m_links.push_back(dsp);
      } else {
        m_outputs.push_back(dsp);
        m_outcome.output_names.push_back(pin.name);
      }
    }
    const auto block = static_cast<std::size_t>(spec.block_size_frames);
    m_output_snapshots.assign(m_outputs.size(), std::vector<float>(block));
    // -1 stands for no status yet; such an output counts as holding its value, not as streaming.
    m_output_status.assign(m_outputs.size(), -1);
    m_call_starts_streaming.assign(m_outputs.size(), 0);
    m_block_labels.assign(m_outputs.size(), std::vector<std::uint32_t>(block, 0u));
    m_outcome.call_starts_streaming.assign(m_outputs.size(), {});
    m_outcome.streamed.assign(m_outputs.size(), 0);
    m_streamed_in_call.assign(m_outputs.size(), 0);
    m_status_in_call.assign(m_outputs.size(), 0);
    m_status_since_call.assign(m_outputs.size(), 0);
    m_held_known.assign(m_outputs.size(), 0);
    m_held_value.assign(m_outputs.size(), 0.0f);
    m_input_snapshots.assign(m_inputs.size(), std::vector<float>(block));
    m_outcome.outputs.assign(m_outputs.size(), {});
    for (auto& output : m_outcome.outputs) output.reserve(spec.duration_frames);
    // Room for one call per four frames plus 1024, so recording a call reallocates only in a run
    // split more finely than that.
    m_call_times.reserve(spec.duration_frames / 4 + 1024);
  }

  // The order matters: samples go into the bank before its link value is read, feeds and listeners
  // are set before the defaults are delivered, and the process pointer is read just before that
  // delivery. A status or process change made during the first delivery is then seen like any
  // later one.
  void Begin() {
    m_plan = BuildPlan(*m_instance, m_spec);
    for (std::size_t slot = 0; slot < m_plan.initial_samples.size(); ++slot) {
      if (!m_plan.initial_samples[slot].left.empty()) {
        StoreSample(*m_bank, static_cast<int>(slot), m_plan.initial_samples[slot]);
      }
    }
    // The link pins get the bank's value only if the plan connects the bank; 0 stands for no
    // connection.
    const float link_value = m_plan.bank_connected ? m_bank->LinkValue() : 0.0f;
    for (const std::int32_t link : m_links) m_instance->SetStartFeed(link, host::PinFeed::Float(link_value));
    for (auto& [dsp, feed] : m_plan.start_feeds) m_instance->SetStartFeed(dsp, feed);

    m_instance->SetProcessCallListener([this](bool after, std::int32_t offset, std::int32_t frames) {
      if (after) {
        AfterCall(offset, frames);
      } else {
        BeforeCall(offset, frames);
      }
    });
    m_instance->SetHostCallListener([this](const host::CallbackRecord& record) { OnHostCall(record); });
    // This listener serves the watchdog alone, so it is not installed when there is no time limit.
    if (m_spec.hang_limit_seconds > 0.0) {
      m_instance->SetEventDeliveryListener([](bool after, const HostEvent& event) {
        if (after) {
          LeaveWatchedCall();
        } else {
          EnterWatchedCall(WatchedCall::kEvent, event.time_stamp, event.kind, static_cast<std::int32_t>(event.ptr_value));
        }
      });
    }
    m_known_process = reinterpret_cast<void*>(m_instance->Dsp()->process);

    // No process call has run yet, so m_call_allocations is still 0 and every allocation counted
    // here belongs to the delivery.
    const std::uint64_t allocations_before = host::AudioPathAllocationCount();
    m_instance->DeliverDefaults();
    ReportPendingCallbacks();
    CheckEventAllocations(allocations_before, "an event delivery with the start values");
  }

  // The position moves by whole blocks and may end past the duration: 1000 frames in blocks of 64
  // take 16 blocks, or 1024 frames.
  bool Done() const { return m_block_start >= m_spec.duration_frames; }

  // Applies the bank edits and queues the inputs that fall in the coming block, processes it, then
  // words what the callbacks noted and stores the output. Edits and inputs have to come first, as
  // the block consumes them.
  void Step() {
    const std::uint32_t block = static_cast<std::uint32_t>(m_spec.block_size_frames);
    const std::uint32_t block_start = m_block_start;
    const std::uint32_t block_end = block_start + block;
    bool bank_changed = false;
    // An edit moves back to the edge of its block: with blocks of 64, one planned for clock 100 is
    // applied before the block that starts at 64.
    while (m_next_edit < m_plan.bank_edits.size() && m_plan.bank_edits[m_next_edit].clock < block_end) {
      ApplyBankEdit(m_plan.bank_edits[m_next_edit++]);
      bank_changed = true;
    }
    if (bank_changed) {
      // The link is sent again after every batch of edits, so the module hears of the bank's
      // current link value before it processes the block.
      for (const std::int32_t link : m_links) m_instance->SetFloat(m_instance->Clock(), link, m_bank->LinkValue());
    }
    while (m_next_input < m_plan.inputs.size() && m_plan.inputs[m_next_input].clock < block_end) {
      const PlannedInput& input = m_plan.inputs[m_next_input++];
      // Plan clocks start at 0, so the start clock is added to get the host's clock.
      m_instance->Queue(m_spec.start_clock + input.clock, input.dsp_number, input.feed);
      ++m_outcome.events;
    }
    // AfterCall adds up the allocations of this block's process calls here, so the check after the
    // block can tell them from those of event deliveries.
    m_call_allocations = 0;
    const std::uint64_t allocations_before = host::AudioPathAllocationCount();
    m_instance->ProcessBlock();
    ReportPendingCallbacks();
    CheckEventAllocations(allocations_before,
                          "an event delivery in the block at clock " + std::to_string(m_spec.start_clock + block_start));
    // The last block may run past the duration and is cut: of 1000 frames in blocks of 64, the
    // sixteenth block keeps 40.
    const std::uint32_t keep = std::min(block, m_spec.duration_frames - block_start);
    for (std::size_t k = 0; k < m_outputs.size(); ++k) {
      const float* buffer = m_instance->Buffer(m_outputs[k]);
      m_outcome.outputs[k].insert(m_outcome.outputs[k].end(), buffer, buffer + keep);
      // Stored for exactly the frames stored in outputs, so both vectors share one index;
      // FirstDifferenceBeyondCallRounding depends on that.
      m_outcome.call_starts_streaming[k].insert(m_outcome.call_starts_streaming[k].end(), m_block_labels[k].begin(),
                                                m_block_labels[k].begin() + keep);
      // Frames no call covers (the module sleeps) hold what the last call left.
      std::fill(m_block_labels[k].begin(), m_block_labels[k].end(), m_call_starts_streaming[k]);
    }
    // Moves on by the full block even when fewer frames were kept, which is what makes Done true
    // after a cut block.
    m_block_start = block_end;
  }

  // Can be called once, since it destroys the instance and moves the outcome out.
  ScenarioOutcome Finish() {
    CheckCallTimes();
    const std::string thread_state = m_instance->FloatState().Report();
    if (!thread_state.empty()) m_outcome.thread_state_break = thread_state + "; " + DescribeScenario(m_spec);
    // The instance goes while m_bank is still there, since its link pins may carry the bank's link
    // value. Its float state had to be read before this.
    m_instance.reset();
    return std::move(m_outcome);
  }

 private:
  // Only the first break of a rule is kept, so later ones cannot replace the one that came
  // earliest in the run.
  void Break(Rule rule, const std::string& text) {
    std::string& first = m_outcome.first_break[static_cast<int>(rule)];
    if (!first.empty()) return;
    first = text;
    // The flag is set only while AfterCall checks, when the input snapshots belong to the call
    // being described. Breaks found elsewhere, such as in event deliveries, get no input values.
    if (m_describing_call) first += "; " + InputsAtCall();
    first += "; " + DescribeScenario(m_spec);
  }

  // The value of every input at the first frame of the current call, as the module saw it.
  std::string InputsAtCall() const {
    std::string text = "inputs at its first frame:";
    bool first = true;
    for (std::int32_t dsp = 0; dsp < m_instance->DspPinCount(); ++dsp) {
      const host::PinInfo& pin = m_instance->DspPin(dsp);
      if (!pin.IsInput() || IsSampleLinkPin(pin)) continue;
      // Stays a question mark for a pin with neither an audio buffer nor a variable of a type
      // handled below, such as a DT_BYTE pin.
      std::string value = "?";
      const auto audio = std::find(m_inputs.begin(), m_inputs.end(), dsp);
      if (audio != m_inputs.end()) {
        // As the buffer held it before the call.
        const std::vector<float>& before = m_input_snapshots[static_cast<std::size_t>(audio - m_inputs.begin())];
        char number[32];
        std::snprintf(number, sizeof number, "%.9g", static_cast<double>(before[static_cast<std::size_t>(m_call_offset)]));
        value = number;
      } else if (pin.datatype == DT_LIST && pin.variable != nullptr) {
        value = std::to_string(*static_cast<const std::int16_t*>(pin.variable));
      } else if ((pin.datatype == DT_INTEGER || pin.datatype == DT_WORD) && pin.variable != nullptr) {
        value = std::to_string(*static_cast<const std::int32_t*>(pin.variable));
      }
      text += (first ? " \"" : ", \"") + pin.name + "\" " + value;
      first = false;
    }
    return text;
  }

  const std::string& PinName(std::int32_t dsp) const { return m_instance->DspPin(dsp).name; }

  // Prepares the comparison AfterCall makes: snapshots every buffer, marks the output frames the
  // call should write, and carries the stream state over from earlier calls. The allocation count
  // and the start time are taken last, so this work is not charged to the module.
  void BeforeCall(std::int32_t offset, std::int32_t frames) {
    const auto process = reinterpret_cast<void*>(m_instance->Dsp()->process);
    m_call_clock = m_instance->BufferStartClock() + static_cast<std::uint32_t>(offset);
    // OnHostCall updates m_known_process at each announcement, so a mismatch here means that the
    // pointer changed without one.
    if (process != m_known_process) {
      Break(Rule::kProcessChanges, "DspEntry.process changed without HOST_PROCESS_CHANGED before " +
                                       CallText(m_call_clock, offset, frames));
      m_known_process = process;
    }
    m_call_offset = offset;
    m_call_frames = frames;
    m_sleep_in_call = false;
    // The frame just before the call (the block's last frame for a call at offset 0) is the
    // module's previous output, which it may read from the buffer the host keeps: it stays.
    m_previous_frame = (offset + m_spec.block_size_frames - 1) % m_spec.block_size_frames;
    const float unwritten = FromBits(kUnwrittenBits);
    for (std::size_t k = 0; k < m_outputs.size(); ++k) {
      float* buffer = m_instance->Buffer(m_outputs[k]);
      // Copied before the marks go in, because CheckOutput uses the copy to put back frames the
      // module left unwritten.
      std::copy(buffer, buffer + m_spec.block_size_frames, m_output_snapshots[k].begin());
      for (std::int32_t i = offset; i < offset + frames; ++i) {
        if (i != m_previous_frame) buffer[i] = unwritten;
      }
      // An output starts the call as streaming if its last status said so; a status during the
      // call can still turn this on.
      m_streamed_in_call[k] = m_output_status[k] == STATUS_STREAMING;
      // Counts the calls that begin during a stream, which is how often the module may have
      // rounded the state it carries from call to call.
      if (m_streamed_in_call[k]) ++m_call_starts_streaming[k];
      m_status_in_call[k] = false;
    }
    for (std::size_t k = 0; k < m_inputs.size(); ++k) {
      const float* buffer = m_instance->Buffer(m_inputs[k]);
      std::copy(buffer, buffer + m_spec.block_size_frames, m_input_snapshots[k].begin());
    }
    m_in_call = true;
    if (m_spec.hang_limit_seconds > 0.0) EnterWatchedCall(WatchedCall::kProcess, m_call_clock, offset, frames);
    m_allocations_before_call = host::AudioPathAllocationCount();
    m_call_started = CallTimeNanoseconds();
  }

  // Takes the time and the allocation count before anything else, so that building texts and
  // comparing buffers is not counted as the module's work.
  void AfterCall(std::int32_t offset, std::int32_t frames) {
    const std::int64_t elapsed = CallTimeNanoseconds() - m_call_started;
    const std::uint64_t allocations = host::AudioPathAllocationCount() - m_allocations_before_call;
    if (m_spec.hang_limit_seconds > 0.0) LeaveWatchedCall();
    m_in_call = false;
    ++m_outcome.process_calls;
    m_call_times.push_back({elapsed, frames, offset, m_call_clock});
    const std::string call = CallText(m_call_clock, offset, frames);
    // From here until the end of the function, every break also lists the input values of this
    // call.
    m_describing_call = true;
    if (allocations > 0) {
      m_call_allocations += allocations;
      Break(Rule::kNoAllocation, call + " allocated " + Times(allocations));
    }
    // Must come before CheckSleep: CheckOutput puts old values back over the marks, and a mark
    // left in a buffer would look like a value that is not constant.
    for (std::size_t k = 0; k < m_outputs.size(); ++k) CheckOutput(k, offset, frames, call);
    for (std::size_t k = 0; k < m_inputs.size(); ++k) {
      const std::int32_t dsp = m_inputs[k];
      const float* buffer = m_instance->Buffer(dsp);
      if (!m_instance->GuardsIntact(dsp)) {
        Break(Rule::kWritesInRange, call + " wrote just outside the buffer of input \"" + PinName(dsp) + "\"");
      }
      // The whole block is compared, inside and outside the call's range, since an input buffer
      // may not be written at all. Bits are compared because an input may hold NaN, which is
      // unequal to itself.
      for (std::int32_t i = 0; i < m_spec.block_size_frames; ++i) {
        if (Bits(buffer[i]) != Bits(m_input_snapshots[k][static_cast<std::size_t>(i)])) {
          Break(Rule::kWritesInRange, call + " wrote frame " + std::to_string(i) + " of input \"" + PinName(dsp) +
                                          "\" (" + FloatText(m_input_snapshots[k][static_cast<std::size_t>(i)]) +
                                          " became " + FloatText(buffer[i]) + ")");
          break;
        }
      }
    }
    if (m_sleep_in_call) CheckSleep(call);
    m_describing_call = false;
  }

  // A streaming output must have every frame of the call written and none outside. An output
  // holding one value (its last status 1, or none yet) may leave frames as they were, since the
  // host keeps the buffer, and may rewrite the whole buffer when it announces a new value.
  void CheckOutput(std::size_t k, std::int32_t offset, std::int32_t frames, const std::string& call) {
    const std::int32_t dsp = m_outputs[k];
    float* buffer = m_instance->Buffer(dsp);
    const std::string name = "output \"" + PinName(dsp) + "\"";
    const bool streaming = m_streamed_in_call[k];
    if (!m_instance->GuardsIntact(dsp)) Break(Rule::kWritesInRange, call + " wrote just outside the buffer of " + name);
    // Skipped for an output that holds a value and got a status in this call, because it may then
    // rewrite its whole buffer.
    for (std::int32_t i = 0; i < m_spec.block_size_frames && (streaming || !m_status_in_call[k]); ++i) {
      if (i == offset) {
        // Jumps over the call's own range: with offset 16 and 8 frames, i becomes 23 and the loop
        // goes on at 24.
        i = offset + frames - 1;
        continue;
      }
      const float before = m_output_snapshots[k][static_cast<std::size_t>(i)];
      if (Bits(buffer[i]) != Bits(before)) {
        Break(Rule::kWritesInRange, call + " wrote frame " + std::to_string(i) + " of " + name + ", outside its range (" +
                                        FloatText(before) + " became " + FloatText(buffer[i]) + ")");
        break;
      }
    }
    // A written frame of an output that holds one value must be that value, unless a status
    // announced a new one since the previous call.
    const bool announced = m_status_since_call[k] != 0;
    // Without a known value the first written frame sets it, so an output that has just started to
    // hold, or has never been written, is not blamed for its first value.
    bool held_known = m_held_known[k] != 0 && !streaming && !announced;
    float held = m_held_value[k];
    bool reported_unwritten = false, reported_finite = false, reported_change = false;
    for (std::int32_t i = offset; i < offset + frames; ++i) {
      const float value = buffer[i];
      if (Bits(value) == kUnwrittenBits) {
        // An unwritten frame breaks the rule only for a stream; an output that holds its value may
        // leave the buffer alone.
        if (streaming && !reported_unwritten) {
          Break(Rule::kWritesWholeRange, call + " left frame " + std::to_string(i) + " of " + name +
                                             " unwritten while the output streams");
          reported_unwritten = true;
        }
        // Puts back what the buffer held before the call, so the mark reaches neither the recorded
        // output nor a later read by the module.
        buffer[i] = m_output_snapshots[k][static_cast<std::size_t>(i)];
        continue;
      }
      // With kAny the inputs may be NaN or infinite themselves, so a non-finite output says
      // nothing against the module.
      if (!reported_finite && m_spec.values != ValueMix::kAny && !std::isfinite(value)) {
        Break(Rule::kFiniteOutput, call + " wrote " + FloatText(value) + " to frame " + std::to_string(i) + " of " + name +
                                       " while every input was finite");
        reported_finite = true;
      }
      // Noted under every mix and once per run; it is kept apart from the rule breaks because it
      // leads to a warning only.
      if (std::fpclassify(value) == FP_SUBNORMAL && m_outcome.denormal_output.empty()) {
        m_outcome.denormal_output = call + " wrote the denormal " + FloatText(value) + " to " + name + "; " +
                                    DescribeScenario(m_spec);
      }
      if (!streaming && !announced) {
        if (held_known && !SameValue(value, held) && !reported_change) {
          Break(Rule::kHeldValue, call + " changed " + name + " from " + FloatText(held) + " to " + FloatText(value) +
                                     " at frame " + std::to_string(i) +
                                     " with no status since its last one, which says it holds one value");
          reported_change = true;
        }
        // The reference follows the last written value, so each frame is compared with the one
        // before it and a change is not counted again for the frames after it.
        held = value;
        held_known = true;
      }
    }
    // A held value reached by streaming carries the roundings of the stream before it.
    const std::uint32_t roundings =
        streaming ? std::max<std::uint32_t>(m_call_starts_streaming[k], 1) : m_call_starts_streaming[k];
    // Written for the call's range only, so frames of the block that belong to other calls keep
    // their own counts.
    std::fill(m_block_labels[k].begin() + offset, m_block_labels[k].begin() + offset + frames, roundings);
    m_held_value[k] = held;
    // Streaming forgets the held value. Once the stream has ended, the next written frame sets a
    // new one.
    m_held_known[k] = !streaming && held_known;
    // The status has been used for this call. One that arrives between calls is set again and
    // applies to the next call.
    m_status_since_call[k] = 0;
  }

  // Looks at the entire block and not just the call's range, since the host keeps the entire
  // buffer while the module sleeps. The first output that is not constant ends the check.
  void CheckSleep(const std::string& call) {
    for (const std::int32_t dsp : m_outputs) {
      const float* buffer = m_instance->Buffer(dsp);
      for (std::int32_t i = 1; i < m_spec.block_size_frames; ++i) {
        if (!SameValue(buffer[i], buffer[0])) {
          Break(Rule::kSleepConstant, call + " asked HOST_SLEEP, but the buffer of output \"" + PinName(dsp) +
                                          "\" that the host keeps while it sleeps is not constant: frame 0 holds " +
                                          FloatText(buffer[0]) + ", frame " + std::to_string(i) + " holds " +
                                          FloatText(buffer[i]));
          return;
        }
      }
    }
  }

  // On the audio path: only remembers, ReportPendingCallbacks words it afterwards.
  void OnHostCall(const host::CallbackRecord& record) {
    switch (record.opcode) {
      case HOST_PROCESS_CHANGED: {
        const auto process = reinterpret_cast<void*>(m_instance->Dsp()->process);
        // The pointer is compared at the moment of the announcement, so the module has to store
        // the new one first. Only the first useless announcement is remembered until the next
        // report.
        if (process == m_known_process && !m_unchanged_announcement) {
          m_unchanged_announcement = true;
          m_unchanged_announcement_clock = record.clock;
        }
        m_known_process = process;
        break;
      }
      case HOST_SET_PIN_STATUS: {
        // The status record carries the clock at which the status takes effect in its ptr field.
        const auto clock = static_cast<std::uint32_t>(record.ptr);
        // The index comes from the module, so its range is checked before DspPin uses it.
        const bool output = record.index >= 0 && record.index < m_instance->DspPinCount() &&
                            !m_instance->DspPin(record.index).IsInput();
        const bool value = record.value == STATUS_ONE_CHANGE || record.value == STATUS_STREAMING;
        // The unsigned difference also rejects clocks before the call: for a call at clock 100
        // with 32 frames, 132 passes with a difference of 32, while 99 wraps to 4294967295 and
        // fails. It also holds when the clock itself wraps. Outside a call, the status must name
        // the clock of its delivery.
        const bool in_time = m_in_call ? clock - m_call_clock <= static_cast<std::uint32_t>(m_call_frames)
                                       : clock == record.clock;
        // A status for a pin that is not in m_outputs changes no state here, though it can still
        // be remembered as a bad one below.
        for (std::size_t k = 0; k < m_outputs.size(); ++k) {
          if (m_outputs[k] != record.index) continue;
          m_output_status[k] = record.value;
          if (record.value == STATUS_STREAMING) {
            // The first stream also counts every call before it: while the output held, the
            // module may have carried a position in time (a flat stretch that ends in a ramp)
            // and rounded it at each of those calls.
            if (!m_outcome.streamed[k]) m_call_starts_streaming[k] += m_outcome.process_calls;
            // A stream that begins inside a call counts that call's start; the count is never
            // reset, since a stream that starts from a held value inherits that value's roundings.
            if (m_in_call && !m_streamed_in_call[k]) ++m_call_starts_streaming[k];
            m_outcome.streamed[k] = 1;
          }
          // Stays set until CheckOutput has run, so a status sent by an event delivery lets the
          // next call write a new value.
          m_status_since_call[k] = 1;
          if (m_in_call) {
            m_status_in_call[k] = true;
            // A stream that begins in the middle of a call makes CheckOutput judge the whole call
            // as streaming, so all of its frames must be written.
            if (record.value == STATUS_STREAMING) m_streamed_in_call[k] = true;
          }
        }
        // The call's position is copied along with the record, because by the time it is reported
        // other calls will have overwritten the current one.
        if ((!output || !value || !in_time) && !m_bad_status) {
          m_bad_status = true;
          m_bad_status_record = record;
          m_bad_status_in_call = m_in_call;
          m_bad_status_call_clock = m_call_clock;
          m_bad_status_call_frames = m_call_frames;
          m_bad_status_call_offset = m_call_offset;
        }
        break;
      }
      case HOST_SLEEP:
        // A sleep request made outside a process call is not checked, as there is no finished call
        // to compare the buffers after.
        if (m_in_call) m_sleep_in_call = true;
        break;
      default:
        break;
    }
  }

  // Builds the texts that OnHostCall put off. It runs after the start values and after every
  // block, and clears the flags so that the next block can note a new case.
  void ReportPendingCallbacks() {
    if (m_unchanged_announcement) {
      Break(Rule::kProcessChanges, "HOST_PROCESS_CHANGED at clock " + std::to_string(m_unchanged_announcement_clock) +
                                       " while DspEntry.process stayed the same");
      m_unchanged_announcement = false;
    }
    if (m_bad_status) {
      const host::CallbackRecord& record = m_bad_status_record;
      const auto clock = static_cast<std::uint32_t>(record.ptr);
      std::string where = m_bad_status_in_call
                              ? "in " + CallText(m_bad_status_call_clock, m_bad_status_call_offset, m_bad_status_call_frames)
                              : "in an event delivery at clock " + std::to_string(record.clock);
      // A bad status may name a pin that does not exist, so the index is tested again before its
      // name is looked up.
      std::string pin = record.index >= 0 && record.index < m_instance->DspPinCount()
                            ? std::string(m_instance->DspPin(record.index).IsInput() ? "input" : "output") + " \"" +
                                  PinName(record.index) + "\""
                            : "DSP pin " + std::to_string(record.index) + ", which does not exist";
      Break(Rule::kStatuses, "HOST_SET_PIN_STATUS " + where + ": status " + std::to_string(record.value) + " on " + pin +
                                 " from clock " + std::to_string(clock));
      m_bad_status = false;
    }
  }

  // The process calls have already reported their own share. If the block made 5 allocations and
  // its calls 3 of them, the event deliveries are charged with 2.
  void CheckEventAllocations(std::uint64_t before, const std::string& where) {
    const std::uint64_t total = host::AudioPathAllocationCount() - before;
    if (total > m_call_allocations) {
      Break(Rule::kNoAllocation, where + " allocated " + Times(total - m_call_allocations));
    }
  }

  void ApplyBankEdit(const PlannedBankEdit& edit) {
    // A generator of its own makes the new sample depend on this edit alone, whatever was drawn
    // for the others.
    RandomSource random(edit.seed);
    switch (edit.kind) {
      case BankEdit::kReplace:
        StoreSample(*m_bank, edit.slot, DrawSample(random));
        break;
      case BankEdit::kClear:
        m_bank->Clear(edit.slot);
        break;
      case BankEdit::kSwitchTable:
        m_bank->ReplaceTable();
        break;
    }
  }

  void CheckCallTimes() {
    // With fewer than 16 calls the medians say too little, so the rule is not judged.
    if (m_call_times.size() < 16) return;
    std::vector<double> per_frame;
    std::vector<std::int64_t> per_call;
    for (const CallTime& time : m_call_times) {
      per_call.push_back(time.nanoseconds);
      // In very short calls the fixed cost of a call dominates and would raise the cost per frame,
      // so calls under 8 frames are left out.
      if (time.frames >= 8) per_frame.push_back(static_cast<double>(time.nanoseconds) / time.frames);
    }
    // When all calls are that short, as with blocks of 4, they are used after all so that there is
    // a median.
    if (per_frame.empty()) {
      for (const CallTime& time : m_call_times) per_frame.push_back(static_cast<double>(time.nanoseconds) / time.frames);
    }
    // nth_element puts the middle value in its place without a full sort; for an even count that
    // is the upper of the two middle values.
    std::nth_element(per_frame.begin(), per_frame.begin() + per_frame.size() / 2, per_frame.end());
    std::nth_element(per_call.begin(), per_call.begin() + per_call.size() / 2, per_call.end());
    const double median_frame = per_frame[per_frame.size() / 2];
    const double median_call = static_cast<double>(per_call[per_call.size() / 2]);
    for (const CallTime& time : m_call_times) {
      // With the 20 ms allowance, a median call of 10 us, 50 ns per frame and 64 frames, the
      // budget is 20 + 1 + 0.64 = 21.64 ms. The allowance makes up most of it for a fast module,
      // so a short interruption of the thread is no break.
      const double budget = kCallAllowanceNanoseconds + 100.0 * median_call + 200.0 * median_frame * time.frames;
      if (static_cast<double>(time.nanoseconds) > budget) {
        char text[256];
        std::snprintf(text, sizeof text,
                      " took %.2f ms; its budget was %.2f ms (%.0f ms allowance, 100 times the median call of %.1f us, "
                      "200 times the median %.1f ns per frame)",
                      time.nanoseconds / 1e6, budget / 1e6, kCallAllowanceNanoseconds / 1e6, median_call / 1e3, median_frame);
        Break(Rule::kCallTime, CallText(time.clock, time.offset, time.frames) + text);
        // Reports the earliest call over its budget, which need not be the slowest one.
        return;
      }
    }
  }

#if defined(_WIN32)
  // Wall-clock time there, which a busy machine stretches.
  static constexpr double kCallAllowanceNanoseconds = 200e6;
#else
  static constexpr double kCallAllowanceNanoseconds = 20e6;
#endif

  ScenarioSpec m_spec;
  Plan m_plan;
  // Counts from the start of the scenario, like the clocks in the plan and unlike the host's
  // clock.
  std::uint32_t m_block_start = 0;
  std::size_t m_next_input = 0;
  std::size_t m_next_edit = 0;
  std::unique_ptr<host::Instance> m_instance;
  std::unique_ptr<SampleBank> m_bank;
  std::vector<std::int32_t> m_inputs;
  std::vector<std::int32_t> m_links;
  std::vector<std::int32_t> m_outputs;
  std::vector<std::vector<float>> m_output_snapshots;
  std::vector<std::vector<float>> m_input_snapshots;
  ScenarioOutcome m_outcome;

  // Per output: its last status, and whether it streams or got a status in the current call.
  std::vector<std::int32_t> m_output_status;
  // Grows through the whole run and is never set back, because the rounding in a carried state
  // stays with it.
  std::vector<std::uint32_t> m_call_starts_streaming;
  // For every frame of the current block, the rounding count that Step stores along with the
  // output.
  std::vector<std::vector<std::uint32_t>> m_block_labels;
  std::vector<char> m_streamed_in_call;
  std::vector<char> m_status_in_call;
  // Per output holding one value: a status came since the previous call; the value it holds.
  std::vector<char> m_status_since_call;
  std::vector<char> m_held_known;
  std::vector<float> m_held_value;
  std::int32_t m_previous_frame = 0;
  bool m_describing_call = false;
  void* m_known_process = nullptr;
  bool m_in_call = false;
  bool m_sleep_in_call = false;
  std::uint32_t m_call_clock = 0;
  std::int32_t m_call_offset = 0;
  std::int32_t m_call_frames = 0;
  std::uint64_t m_allocations_before_call = 0;
  // Sum over the current block's process calls, set back to 0 at the start of each step.
  std::uint64_t m_call_allocations = 0;
  std::int64_t m_call_started = 0;
  std::vector<CallTime> m_call_times;

  bool m_unchanged_announcement = false;
  std::uint32_t m_unchanged_announcement_clock = 0;
  bool m_bad_status = false;
  // A copy, since the record is read only after the block has finished.
  host::CallbackRecord m_bad_status_record{};
  bool m_bad_status_in_call = false;
  std::uint32_t m_bad_status_call_clock = 0;
  std::int32_t m_bad_status_call_frames = 0;
  std::int32_t m_bad_status_call_offset = 0;
};

}  // namespace

// Added to the text of every break so that the conditions can be read from the message; the seed
// is not part of it.
std::string DescribeScenario(const ScenarioSpec& spec) {
  char text[200];
  std::snprintf(text, sizeof text, "scenario: %g Hz, blocks of %d frame%s, %u frames from clock %u, %s values%s%s",
                static_cast<double>(spec.sample_rate), static_cast<int>(spec.block_size_frames),
                spec.block_size_frames == 1 ? "" : "s",
                static_cast<unsigned>(spec.duration_frames), static_cast<unsigned>(spec.start_clock),
                ValueMixName(spec.values), spec.streams ? ", streams" : "", spec.bank_edits ? ", bank edits" : "");
  if (spec.thread_float_state) return text + (", host thread at " + spec.thread_float_state->Text());
  return text;
}

// A broken rule does not throw here: it comes back in the outcome for the caller to judge. A
// module instance that cannot be created does throw.
ScenarioOutcome RunScenario(const std::shared_ptr<host::ModuleLibrary>& library, const ScenarioSpec& spec) {
  ScenarioRun run(library, spec);
  run.Begin();
  while (!run.Done()) run.Step();
  return run.Finish();
}

// Every instance exists and has its start values before the first block runs, and each pass gives
// every unfinished run one block. State shared between instances can then show as a difference
// from a run on its own.
std::vector<ScenarioOutcome> RunScenariosInterleaved(const std::shared_ptr<host::ModuleLibrary>& library,
                                                     const std::vector<ScenarioSpec>& specs) {
  std::vector<std::unique_ptr<ScenarioRun>> runs;
  for (const ScenarioSpec& spec : specs) runs.push_back(std::make_unique<ScenarioRun>(library, spec));
  for (auto& run : runs) run->Begin();
  for (bool busy = true; busy;) {
    busy = false;
    for (auto& run : runs) {
      // Runs may differ in length or block size; a finished one is passed over while the others go
      // on.
      if (run->Done()) continue;
      run->Step();
      busy = true;
    }
  }
  std::vector<ScenarioOutcome> outcomes;
  for (auto& run : runs) outcomes.push_back(run->Finish());
  return outcomes;
}

// The instances are created on the calling thread, so a creation failure is thrown before any
// thread exists. Begin, Step and Finish of one run all happen on that run's own thread.
std::vector<ScenarioOutcome> RunScenariosOnThreads(const std::shared_ptr<host::ModuleLibrary>& library,
                                                   const std::vector<ScenarioSpec>& specs) {
  std::vector<std::unique_ptr<ScenarioRun>> runs;
  for (const ScenarioSpec& spec : specs) runs.push_back(std::make_unique<ScenarioRun>(library, spec));
  // Sized in advance, so each thread writes its own element and no lock is needed.
  std::vector<ScenarioOutcome> outcomes(specs.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    // i is captured by value because the loop changes it while threads run. The vectors captured
    // by reference outlive the threads through the joins below.
    threads.emplace_back([&, i] {
      runs[i]->Begin();
      while (!runs[i]->Done()) runs[i]->Step();
      outcomes[i] = runs[i]->Finish();
    });
  }
  for (std::thread& thread : threads) thread.join();
  return outcomes;
}

// Finds the earliest differing frame over all outputs; if two outputs differ first at the same
// frame, the lower index wins. Only the length both recordings share is compared. A negative frame
// in the result means that no difference was found.
OutputDifference FirstDifference(const ScenarioOutcome& first, const ScenarioOutcome& second) {
  OutputDifference difference;
  for (std::size_t k = 0; k < first.outputs.size() && k < second.outputs.size(); ++k) {
    const std::size_t frames = std::min(first.outputs[k].size(), second.outputs[k].size());
    for (std::size_t i = 0; i < frames; ++i) {
      if (!SameValue(first.outputs[k][i], second.outputs[k][i])) {
        if (difference.frame < 0 || static_cast<std::int64_t>(i) < difference.frame) {
          difference = {static_cast<std::int64_t>(i), k, first.outputs[k][i], second.outputs[k][i]};
        }
        // Later frames of this output cannot be earlier, so the search moves on to the next
        // output.
        break;
      }
    }
  }
  return difference;
}

namespace {

// The largest step either recording takes into or out of frame i.
double LocalStep(const std::vector<float>& first, const std::vector<float>& second, std::size_t i) {
  double step = 0.0;
  for (const std::vector<float>* run : {&first, &second}) {
    const std::vector<float>& values = *run;
    // Covers the steps from i - 1 to i and from i to i + 1, where they exist. For the values 0,
    // 0.1, 0.4 and i = 1 the steps are 0.1 and 0.3, so the result is 0.3.
    for (std::size_t j = i > 0 ? i - 1 : i; j < i + 1 && j + 1 < values.size(); ++j) {
      const double d = std::fabs(static_cast<double>(values[j + 1]) - values[j]);
      // A step to or from NaN or infinity is ignored, since it would make the allowance
      // meaningless.
      if (std::isfinite(d)) step = std::max(step, d);
    }
  }
  return step;
}

}  // namespace

// Like FirstDifference, but accepts differences that rounding at the call boundaries can explain,
// and sets within_rounding when it accepted at least one. Two runs that split the same frames into
// different calls round a carried state a different number of times.
OutputDifference FirstDifferenceBeyondCallRounding(const ScenarioOutcome& first, const ScenarioOutcome& second,
                                                   bool* within_rounding) {
  OutputDifference difference;
  *within_rounding = false;
  for (std::size_t k = 0; k < first.outputs.size() && k < second.outputs.size(); ++k) {
    // Outputs that streamed in neither run have no such rounding, and they are not compared here
    // at all.
    if (!first.streamed[k] && !second.streamed[k]) continue;
    const std::size_t frames = std::min(first.outputs[k].size(), second.outputs[k].size());
    // The value frames means that no stream has begun yet.
    std::size_t stream_start = frames;
    double previous_difference = 0.0;
    for (std::size_t i = 0; i < frames; ++i) {
      // The two counts are added because each run may have drifted in its own direction.
      const std::uint32_t roundings = first.call_starts_streaming[k][i] + second.call_starts_streaming[k][i];
      if (roundings > 0 && stream_start == frames) stream_start = i;
      const float a = first.outputs[k][i];
      const float b = second.outputs[k][i];
      if (SameValue(a, b)) {
        // Once the runs agree again, an earlier difference no longer widens the allowance.
        previous_difference = 0.0;
        continue;
      }
      // Each rounding moves the carried state by up to 2^-24 of itself: of the value, or of a
      // position along a stretch, which shows as a shift in time of up to 2^-24 of the frames
      // streamed so far, times the output's local step per frame. A difference the previous
      // frame had may stay (a level reached with it, flat or moving slowly, keeps it).
      const double scale = std::max({1.0, std::fabs(static_cast<double>(a)), std::fabs(static_cast<double>(b))});
      // Gives 1 at the first frame of the stream and grows by 1 per frame from there.
      const double streamed_frames = static_cast<double>(i + 1 - std::min(stream_start, i));
      // With 2 roundings, a scale of 1, 1000 streamed frames and a local step of 0.01, the new
      // part is 2 * (1 + 10) / 16777216, or about 1.3e-6. Without roundings nothing is allowed.
      const double allowance =
          roundings > 0
              ? previous_difference +
                    roundings * (scale + streamed_frames * LocalStep(first.outputs[k], second.outputs[k], i)) /
                        16777216.0
              : 0.0;
      const double seen = std::fabs(static_cast<double>(a) - b);
      // A NaN or infinity that differs between the runs is never put down to rounding.
      if (std::isfinite(a) && std::isfinite(b) && seen <= allowance) {
        *within_rounding = true;
        // Carries the difference actually seen, not the whole allowance, so unused room does not
        // pile up from frame to frame.
        previous_difference = seen;
        continue;
      }
      if (difference.frame < 0 || static_cast<std::int64_t>(i) < difference.frame) {
        difference = {static_cast<std::int64_t>(i), k, a, b};
      }
      break;
    }
  }
  return difference;
}

// Needs a difference that was really found, as its frame and output index go into the text
// unchecked.
std::string DescribeDifference(const ScenarioOutcome& outcome, const OutputDifference& difference) {
  return "output \"" + outcome.output_names[difference.output] + "\" first differs at frame " +
         std::to_string(difference.frame) + ": " + FloatText(difference.first) + " against " + FloatText(difference.second);
}

}  // namespace kestrel::validate
