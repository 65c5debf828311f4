#include "tools/kestrel/render_session.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "host/host_error.h"
#include "host/patch.h"
#include "host/sample_bank.h"
#include "host/sample_bank_file.h"
#include "host_frame/envelope_info_record.h"
#include "host_frame/pin_properties.h"
#include "tools/kestrel/module_lookup.h"
#include "tools/kestrel/pin_values.h"

namespace kestrel::tool {

namespace {

constexpr const char* kEnvelopeInfoPinName = "Kestrel_Envelope Info>";

struct PlacedInstance {
  const InstanceDescription* description;
  host::InstanceId id;
  std::string module_label;
};

// What drives an input, so that a second driver is refused.
struct InputDriver {
  std::string what;
  SourceRegion where;
};

class SessionBuilder {
 public:
  explicit SessionBuilder(const PatchDescription& patch)
      : m_patch(patch),
        m_bank(patch.bank_no_slack ? SampleAllocation::kNoSlack : SampleAllocation::kGuardFrames),
        m_host_patch(host::PatchOptions{static_cast<float>(patch.sample_rate), patch.block_size_frames}) {}

  RenderResult Run(const ProgressFn& progress) {
    PlaceInstances();
    FillBank();
    Connect();
    SetPins();
    SetStreams();
    CheckOutputs();
    StartPatch();
    QueueEvents();
    return Render(progress);
  }

 private:
  std::shared_ptr<host::ModuleLibrary> Library(const InstanceDescription& instance) {
    std::string path;
    try {
      path = FindModuleLibrary(instance.module);
    } catch (const ToolError& error) {
      throw ErrorAt(instance.where, error.what());
    }
    auto found = m_libraries.find(path);
    if (found != m_libraries.end()) return found->second;
    try {
      auto library = host::ModuleLibrary::Load(path);
      m_libraries.emplace(path, library);
      return library;
    } catch (const host::HostError& error) {
      throw ErrorAt(instance.where, error.what());
    }
  }

  void PlaceInstances() {
    for (const InstanceDescription& instance : m_patch.instances) {
      auto library = Library(instance);
      host::InstanceId id;
      try {
        id = m_host_patch.Add(library);
      } catch (const host::HostError& error) {
        throw ErrorAt(instance.where, error.what());
      }
      m_instances.emplace(instance.name, PlacedInstance{&instance, id, instance.module});
    }
  }

  const PlacedInstance& InstanceOf(const PinReference& reference) const {
    auto found = m_instances.find(reference.instance);
    if (found == m_instances.end()) {
      throw ErrorAt(reference.where, "unknown instance '" + reference.instance + "'");
    }
    return found->second;
  }

  host::Instance& HostInstance(const PlacedInstance& placed) { return m_host_patch.At(placed.id); }

  // The DSP pin a reference names; `wanted` is DR_IN, DR_OUT or -1 for either.
  const host::PinInfo& PinOf(const PinReference& reference, std::int32_t wanted, const std::string& role) {
    const PlacedInstance& placed = InstanceOf(reference);
    for (const host::PinInfo& pin : HostInstance(placed).Pins()) {
      if (pin.name != reference.pin) continue;
      if (!pin.IsDsp()) {
        throw ErrorAt(reference.where, "pin \"" + pin.name + "\" of '" + reference.instance +
                                           "' lives on the GUI side; " + role + " needs a DSP pin");
      }
      if (wanted != -1 && pin.direction != wanted) {
        throw ErrorAt(reference.where, "pin \"" + pin.name + "\" of '" + reference.instance + "' is an " +
                                           (pin.IsInput() ? "input" : "output") + "; " + role + " needs an " +
                                           (wanted == DR_IN ? "input" : "output"));
      }
      return pin;
    }
    throw ErrorAt(reference.where, "instance '" + reference.instance + "' (" + placed.module_label +
                                       ") has no pin \"" + reference.pin + "\"");
  }

  void ClaimInput(const PinReference& reference, const std::string& what, const SourceRegion& where) {
    const std::string key = reference.instance + "." + reference.pin;
    auto found = m_drivers.find(key);
    if (found != m_drivers.end()) {
      std::string earlier = found->second.where.line > 0 ? " (line " + std::to_string(found->second.where.line) + ")"
                                                          : std::string();
      throw ErrorAt(where, "input " + key + " is already driven by " + found->second.what + earlier +
                               "; it cannot also take " + what);
    }
    m_drivers.emplace(key, InputDriver{what, where});
  }

  void FillBank() {
    for (const BankSlotDescription& slot : m_patch.bank_slots) {
      SampleFile file;
      try {
        file = LoadSampleFile(slot.file);
      } catch (const SampleFileError& error) {
        throw ErrorAt(slot.where, error.what());
      }
      SampleSettings settings = SettingsForSampleFile(file);
      settings.rate_factor = static_cast<float>(file.sample_rate_hz / m_patch.sample_rate);
      if (slot.rate_factor) settings.rate_factor = *slot.rate_factor;
      if (slot.start_frame) settings.start_frame = *slot.start_frame;
      if (slot.end_frame) settings.end_frame = *slot.end_frame;
      if (slot.loop_start_frame) settings.loop_start_frame = *slot.loop_start_frame;
      if (slot.loop_end_frame) settings.loop_end_frame = *slot.loop_end_frame;
      if (slot.play_mode) settings.play_mode = *slot.play_mode;
      if (slot.zero_cross) settings.zero_cross = *slot.zero_cross;
      if (slot.loop_mode) settings.loop_mode = *slot.loop_mode;
      if (slot.loop_fraction) settings.loop_fraction = *slot.loop_fraction;
      try {
        SetSampleFromFile(m_bank, slot.slot, file, settings);
      } catch (const std::invalid_argument& error) {
        throw ErrorAt(slot.where, "slot " + std::to_string(slot.slot) + " (" + slot.file + "): " + error.what());
      }
      for (const RawRecordField& raw : slot.raw) {
        if (raw.is_frame_index) {
          m_bank.SetRecordFrame(slot.slot, raw.field, static_cast<std::int32_t>(raw.integer));
        } else if (raw.field == SampleRecordField::kRateFactor) {
          const float factor = static_cast<float>(raw.number);
          std::uint32_t bits;
          std::memcpy(&bits, &factor, sizeof bits);
          m_bank.SetRecordField(slot.slot, raw.field, bits);
        } else {
          m_bank.SetRecordField(slot.slot, raw.field, static_cast<std::uint32_t>(raw.integer));
        }
      }
    }
  }

  void Connect() {
    // Instance graph for the cycle check: producer -> consumers, with the connection that made the edge.
    std::map<std::string, std::vector<std::pair<std::string, const ConnectionDescription*>>> edges;
    for (const ConnectionDescription& connection : m_patch.connections) {
      const host::PinInfo& input = PinOf(connection.to, DR_IN, "the end of a connection");
      if (input.datatype != DT_FSAMPLE) {
        throw ErrorAt(connection.to.where, "cannot connect to pin \"" + input.name + "\": it is a " +
                                               DataTypeName(input.datatype) + " pin, connections carry float pins");
      }
      if (connection.from_bank) {
        ClaimInput(connection.to, "the bank's link", connection.where);
        m_host_patch.SetStartFeed(InstanceOf(connection.to).id, input.dsp_number,
                                  host::PinFeed::Float(m_bank.LinkValue()));
        continue;
      }
      const host::PinInfo& output = PinOf(connection.from, DR_OUT, "the start of a connection");
      if (output.datatype != DT_FSAMPLE) {
        throw ErrorAt(connection.from.where, "cannot connect from pin \"" + output.name + "\": it is a " +
                                                 DataTypeName(output.datatype) +
                                                 " pin, connections carry float pins");
      }
      if (connection.from.instance == connection.to.instance) {
        throw ErrorAt(connection.where, "instance '" + connection.from.instance + "' is connected to itself (a cycle)");
      }
      ClaimInput(connection.to, "a connection from " + connection.from.instance + "." + connection.from.pin,
                 connection.where);
      edges[connection.from.instance].push_back({connection.to.instance, &connection});
    }
    CheckCycles(edges);
    for (const ConnectionDescription& connection : m_patch.connections) {
      if (connection.from_bank) continue;
      try {
        m_host_patch.Connect(InstanceOf(connection.from).id, connection.from.pin, InstanceOf(connection.to).id,
                             connection.to.pin);
      } catch (const host::HostError& error) {
        throw ErrorAt(connection.where, error.what());
      }
    }
  }

  using Edges = std::map<std::string, std::vector<std::pair<std::string, const ConnectionDescription*>>>;

  void CheckCycles(const Edges& edges) {
    enum class Mark { kNone, kOnPath, kDone };
    std::map<std::string, Mark> marks;
    std::vector<std::string> path;
    std::function<void(const std::string&)> visit = [&](const std::string& node) {
      marks[node] = Mark::kOnPath;
      path.push_back(node);
      auto found = edges.find(node);
      if (found != edges.end()) {
        for (const auto& [next, connection] : found->second) {
          if (marks[next] == Mark::kOnPath) {
            std::string cycle;
            auto start = std::find(path.begin(), path.end(), next);
            for (auto it = start; it != path.end(); ++it) cycle += *it + " -> ";
            throw ErrorAt(connection->where, "connections form a cycle: " + cycle + next);
          }
          if (marks[next] == Mark::kNone) visit(next);
        }
      }
      path.pop_back();
      marks[node] = Mark::kDone;
    };
    for (const InstanceDescription& instance : m_patch.instances) {
      if (marks[instance.name] == Mark::kNone) visit(instance.name);
    }
  }

  void SetPins() {
    for (const InstanceDescription& instance : m_patch.instances) {
      for (const PinSetting& setting : instance.pins) {
        const PinReference reference{instance.name, setting.pin, setting.value.where};
        const host::PinInfo& pin = PinOf(reference, DR_IN, "a pin setting");
        ClaimInput(reference, "a setting", setting.value.where);
        m_host_patch.SetStartFeed(m_instances.at(instance.name).id, pin.dsp_number, FeedForValue(pin, setting.value));
      }
    }
  }

  std::uint32_t ClockOf(double seconds) const {
    return static_cast<std::uint32_t>(std::llround(seconds * m_patch.sample_rate));
  }

  void SetStreams() {
    for (const StreamDescription& stream : m_patch.streams) {
      const host::PinInfo& pin = PinOf(stream.to, DR_IN, "a stream");
      if (pin.datatype != DT_FSAMPLE) {
        throw ErrorAt(stream.to.where, "pin \"" + pin.name + "\" is a " + DataTypeName(pin.datatype) +
                                           " pin; streams feed float pins");
      }
      ClaimInput(stream.to, "a stream", stream.where);
      const std::uint32_t start_clock = ClockOf(stream.start_seconds);
      host::StreamSource source;
      switch (stream.kind) {
        case StreamKind::kRamp:
          CheckShownValue(pin, stream.from_value, stream.where);
          CheckShownValue(pin, stream.to_value, stream.where);
          source = host::RampSource(start_clock, static_cast<float>(stream.from_value / 10.0),
                                    static_cast<float>(stream.to_value / 10.0), ClockOf(stream.duration_seconds));
          break;
        case StreamKind::kLfo:
          CheckShownValue(pin, stream.offset - std::fabs(stream.amplitude), stream.where);
          CheckShownValue(pin, stream.offset + std::fabs(stream.amplitude), stream.where);
          source = host::SineLfoSource(start_clock, m_patch.sample_rate / stream.frequency_hz,
                                       static_cast<float>(stream.amplitude / 10.0),
                                       static_cast<float>(stream.offset / 10.0));
          break;
        case StreamKind::kFile: {
          SampleFile file;
          try {
            file = LoadSampleFile(stream.file);
          } catch (const SampleFileError& error) {
            throw ErrorAt(stream.where, error.what());
          }
          if (stream.channel == 1 && file.right.empty()) {
            throw ErrorAt(stream.where, stream.file + ": has no right channel (channel 1)");
          }
          source = host::SamplesSource(start_clock, stream.channel == 1 ? file.right : file.left);
          break;
        }
      }
      m_host_patch.SetStartFeed(InstanceOf(stream.to).id, pin.dsp_number, host::PinFeed::Stream(std::move(source)));
    }
  }

  void CheckOutputs() {
    for (const OutputDescription& output : m_patch.outputs) {
      for (const PinReference& channel : output.channels) {
        const host::PinInfo& pin = PinOf(channel, -1, "an output");
        if (pin.datatype != DT_FSAMPLE) {
          throw ErrorAt(channel.where, "pin \"" + pin.name + "\" is a " + DataTypeName(pin.datatype) +
                                           " pin; only float pins can be written as audio");
        }
      }
    }
  }

  void StartPatch() {
    try {
      m_host_patch.Start();
    } catch (const host::HostError& error) {
      throw ErrorAt(SourceRegion{m_patch.path}, error.what());
    }
  }

  void QueueEvents() {
    std::vector<const EventDescription*> events;
    for (const EventDescription& event : m_patch.events) events.push_back(&event);
    std::stable_sort(events.begin(), events.end(),
                     [](const EventDescription* a, const EventDescription* b) { return a->at_seconds < b->at_seconds; });
    for (const EventDescription* event : events) {
      const host::PinInfo& pin = PinOf(event->pin, DR_IN, "an event");
      const std::string key = event->pin.instance + "." + event->pin.pin;
      auto driver = m_drivers.find(key);
      if (driver != m_drivers.end() && driver->second.what.rfind("a connection", 0) == 0) {
        throw ErrorAt(event->where, "input " + key + " is driven by " + driver->second.what +
                                        "; an event cannot set it");
      }
      if (driver != m_drivers.end() && driver->second.what == "the bank's link") {
        throw ErrorAt(event->where, "input " + key + " carries the bank's link; an event cannot set it");
      }
      host::PinFeed feed = FeedForValue(pin, event->value);
      try {
        m_host_patch.Queue(InstanceOf(event->pin).id, ClockOf(event->at_seconds), pin.dsp_number, std::move(feed));
      } catch (const host::HostError& error) {
        throw ErrorAt(event->where, error.what());
      }
    }
  }

  RenderResult Render(const ProgressFn& progress) {
    RenderResult result;
    result.sample_rate = m_patch.sample_rate;
    result.frame_count = static_cast<std::size_t>(std::llround(m_patch.duration_seconds * m_patch.sample_rate));
    if (result.frame_count == 0) result.frame_count = 1;

    struct Tap {
      host::InstanceId id;
      std::int32_t dsp_number;
      std::vector<float>* destination;
    };
    std::vector<Tap> taps;
    result.outputs.reserve(m_patch.outputs.size());
    for (const OutputDescription& output : m_patch.outputs) {
      RenderedOutput rendered;
      rendered.name = output.name;
      for (const PinReference& channel : output.channels) {
        rendered.channel_labels.push_back(channel.instance + "." + channel.pin);
        rendered.channels.emplace_back();
        rendered.channels.back().reserve(result.frame_count);
      }
      result.outputs.push_back(std::move(rendered));
    }
    for (std::size_t o = 0; o < m_patch.outputs.size(); ++o) {
      for (std::size_t c = 0; c < m_patch.outputs[o].channels.size(); ++c) {
        const PinReference& channel = m_patch.outputs[o].channels[c];
        taps.push_back({InstanceOf(channel).id, PinOf(channel, -1, "an output").dsp_number,
                        &result.outputs[o].channels[c]});
      }
    }
    result.envelopes.reserve(m_patch.instances.size());
    for (const InstanceDescription& instance : m_patch.instances) {
      host::Instance& host_instance = HostInstance(m_instances.at(instance.name));
      const bool is_envelope = std::any_of(host_instance.Pins().begin(), host_instance.Pins().end(),
                                           [](const host::PinInfo& pin) { return pin.name == kEnvelopeInfoPinName; });
      if (!is_envelope) continue;
      EnvelopeSnapshot snapshot;
      snapshot.instance = instance.name;
      snapshot.first_gate_seconds = FirstGateSeconds(instance);
      result.envelopes.push_back(std::move(snapshot));
      for (const host::PinInfo& pin : host_instance.Pins()) {
        if (pin.name == "Env.Out" && pin.IsDsp()) {
          result.envelopes.back().output.reserve(result.frame_count);
          taps.push_back({m_instances.at(instance.name).id, pin.dsp_number, &result.envelopes.back().output});
        }
      }
    }

    const std::size_t block = static_cast<std::size_t>(m_patch.block_size_frames);
    const std::size_t block_count = (result.frame_count + block - 1) / block;
    const std::size_t progress_every = std::max<std::size_t>(1, block_count / 100);
    for (std::size_t b = 0; b < block_count; ++b) {
      m_host_patch.ProcessBlock();
      const std::size_t frames = std::min(block, result.frame_count - b * block);
      for (const Tap& tap : taps) {
        const float* buffer = m_host_patch.At(tap.id).Buffer(tap.dsp_number);
        tap.destination->insert(tap.destination->end(), buffer, buffer + frames);
      }
      if (progress && (b % progress_every == 0)) progress(static_cast<double>(b) / block_count);
    }
    if (progress) progress(1.0);

    for (EnvelopeSnapshot& snapshot : result.envelopes) ReadEnvelopeInfo(snapshot);
    return result;
  }

  double FirstGateSeconds(const InstanceDescription& instance) const {
    std::optional<double> first;
    for (const EventDescription& event : m_patch.events) {
      if (event.pin.instance != instance.name || event.pin.pin != "Gate/Trigger") continue;
      const double value = event.value.is_number ? event.value.number : std::atof(event.value.text.c_str());
      if (value > 0.0 && (!first || event.at_seconds < *first)) first = event.at_seconds;
    }
    return first.value_or(0.0);
  }

  void ReadEnvelopeInfo(EnvelopeSnapshot& snapshot) {
    host::Instance& instance = HostInstance(m_instances.at(snapshot.instance));
    for (const host::PinInfo& pin : instance.Pins()) {
      if (pin.name == kEnvelopeInfoPinName) {
        const std::optional<std::int32_t> word = instance.GuiPinValue(pin.list_index);
        if (!word || *word == 0) return;
        const EnvelopeInfo* info = EnvelopeInfoFromWord(static_cast<std::uint32_t>(*word));
        snapshot.published = true;
        snapshot.start_level = info->start_level;
        const int stages = std::clamp(info->stage_count, 0, kEnvelopeStages);
        for (int j = 0; j < stages; ++j) {
          snapshot.levels[j] = info->levels[j];
          snapshot.times[j] = info->times[j];
          snapshot.shapes[j] = info->shapes[j];
        }
        snapshot.sustain_stage = info->sustain_stage;
        snapshot.repeat_stage = info->repeat_stage;
      } else if (pin.name == "Time Mode" && pin.variable) {
        snapshot.time_mode = *static_cast<const std::int16_t*>(pin.variable);
      } else if (pin.name == "Time Scaler (Ratio)" && pin.IsDsp()) {
        snapshot.time_ratio = instance.Buffer(pin.dsp_number)[0];
      }
    }
  }

  const PatchDescription& m_patch;
  // The bank outlives the instances that read its memory.
  SampleBank m_bank;
  host::Patch m_host_patch;
  std::map<std::string, std::shared_ptr<host::ModuleLibrary>> m_libraries;
  std::map<std::string, PlacedInstance> m_instances;
  std::map<std::string, InputDriver> m_drivers;
};

}  // namespace

RenderResult RenderPatch(const PatchDescription& patch, const ProgressFn& progress) {
  SessionBuilder builder(patch);
  return builder.Run(progress);
}

}  // namespace kestrel::tool
