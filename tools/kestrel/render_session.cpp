/*
 * Turns a parsed patch description into a running host patch and renders it block by block. All
 * checking and wiring happens while the Builder is constructed, so a patch that fails a check
 * never reaches its first block. The steps build on each other: pins can be looked up only once
 * instances are placed, and the drivers claimed by connections decide which settings, streams and
 * events are accepted later. A caller then repeats RenderBlock until it returns 0, reading the
 * output and envelope buffers after each call. Warnings and snapshots tell the state reached so
 * far, so they are complete only after the last block.
 */
#include "tools/kestrel/render_session.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "host/host_error.h"
#include "host/instrument_file.h"
#include "host/patch.h"
#include "host/sample_bank.h"
#include "host/sample_bank_file.h"
#include "host/sample_record_bounds.h"
#include "host_frame/envelope_info_record.h"
#include "host_frame/pin_properties.h"
#include "tools/kestrel/bank_command.h"
#include "tools/kestrel/module_lookup.h"
#include "tools/kestrel/pin_values.h"
#include "tools/kestrel/suggestion.h"

namespace kestrel::tool {

namespace {

// These pin names are compared with == against the names the modules report, so they must match
// character for character, including the trailing ">" here.
constexpr const char* kEnvelopeInfoPinName = "Kestrel_Envelope Info>";
constexpr const char* kLinkPinName = host::kSampleLinkPinName;
constexpr const char* kActivePinName = "Active";
constexpr const char* kSampleNumberPinName = "Sample #";

// Ties an instance of the patch to its id in the host. The description pointer leads into the
// caller's PatchDescription; module_label keeps the module as the patch wrote it, for error
// messages.
struct PlacedInstance {
  const InstanceDescription* description;
  host::InstanceId id;
  std::string module_label;
};

// What drives an input, so that a second driver is refused.
struct InputDriver {
  enum class Kind { kSetting, kConnection, kBankLink, kStream };
  Kind kind;
  std::string what;  // as a message names it
  // ClaimInput quotes this place only when its line is above 0.
  SourceRegion where;
};

// Skips a GUI pin of the same name and goes on looking, and returns null when no DSP pin matches.
// The pointer leads into the instance's own pin list, so it relies on Pins() returning a reference
// to a list that stays in place.
const host::PinInfo* FindPin(const host::Instance& instance, const std::string& name) {
  for (const host::PinInfo& pin : instance.Pins()) {
    if (pin.name == name && pin.IsDsp()) return &pin;
  }
  return nullptr;
}

}  // namespace

// Holds the whole state of one render; RenderSession only forwards to it. Each constructor step
// throws on the first problem, so a Builder that exists has passed every check below.
class RenderSession::Builder {
 public:
  // Keeps a reference to the patch, and pointers into it, so the description must outlive the
  // session. The host gets the sample rate as a float, while times and rate factors here are
  // worked out from the patch's own value.
  Builder(const PatchDescription& patch, bool allow_module_paths)
      : m_patch(patch),
        m_allow_module_paths(allow_module_paths),
        m_bank(patch.bank_no_slack ? SampleAllocation::kNoSlack : SampleAllocation::kGuardFrames),
        m_host_patch(host::PatchOptions{static_cast<float>(patch.sample_rate), patch.block_size_frames, 0, 0}) {
    // Rounds to the nearest frame: 0.5 s at 44100 Hz gives 22050. A duration that rounds to 0
    // still renders one frame, so there is at least one block to read.
    m_frame_count = static_cast<std::size_t>(std::llround(m_patch.duration_seconds * m_patch.sample_rate));
    if (m_frame_count == 0) m_frame_count = 1;
    // The order matters. Pins exist only after the instances are placed, and Connect needs the
    // bank's link value. Connections claim their inputs before settings and streams do, so a clash
    // is reported at the later claimant. QueueEvents needs the finished list of drivers, and
    // PrepareTaps reads pin variables that hold their start values only once the patch runs.
    PlaceInstances();
    FillBank();
    Connect();
    SetPins();
    SetStreams();
    CheckOutputs();
    StartPatch();
    QueueEvents();
    PrepareTaps();
  }

  std::size_t FrameCount() const { return m_frame_count; }
  std::size_t FramesRendered() const { return m_frames_rendered; }

  // Returns how many frames of the block belong to the render, or 0 when it is finished. With 100
  // frames and blocks of 32 the calls return 32, 32, 32, 4 and then 0.
  std::size_t RenderBlock() {
    if (m_frames_rendered >= m_frame_count) return 0;
    m_host_patch.ProcessBlock();
    // The host has processed a full block even when fewer frames are left, so a caller must take
    // only the returned count from each buffer.
    const std::size_t frames =
        std::min(static_cast<std::size_t>(m_patch.block_size_frames), m_frame_count - m_frames_rendered);
    m_frames_rendered += frames;
    for (Activity& activity : m_activity) {
      // Looks at "Active" once per block, after processing, and remembers any nonzero value. An
      // instance that is switched on for a part of the render therefore gets no warning. The read
      // as int16 is valid because PrepareTaps admits only list pins that have a variable.
      activity.ever_active = activity.ever_active || *static_cast<const std::int16_t*>(activity.pin->variable) != 0;
    }
    return frames;
  }

  // The index is the output's position in the patch, and the pointers follow the order of its
  // channels. It is not range-checked. Ask again after each block instead of keeping the pointers,
  // since the buffers are looked up in the host on every call.
  std::vector<const float*> OutputChannels(std::size_t output) {
    std::vector<const float*> channels;
    for (const Tap& tap : m_output_taps[output]) channels.push_back(Buffer(tap));
    return channels;
  }

  const std::vector<std::string>& EnvelopeInstances() const { return m_envelope_names; }
  // Takes the same index as EnvelopeInstances, since PrepareTaps appends the name and the tap
  // together.
  const float* EnvelopeOutput(std::size_t envelope) { return Buffer(m_envelope_taps[envelope]); }

  // Reads the display data and pins as they stand at the moment of the call, so a snapshot taken
  // before an event does not show what the event changes.
  EnvelopeSnapshot Snapshot(std::size_t envelope) {
    EnvelopeSnapshot snapshot;
    snapshot.instance = m_envelope_names[envelope];
    snapshot.first_gate_seconds = FirstGateSeconds(snapshot.instance);
    ReadEnvelopeInfo(snapshot);
    return snapshot;
  }

  // Before the first RenderBlock no instance counts as having been active, so calling this early
  // reports every tracked one. Bank and player warnings are gathered during construction and do
  // not change afterwards.
  std::vector<std::string> Warnings() const {
    std::vector<std::string> warnings;
    for (const Activity& activity : m_activity) {
      if (!activity.ever_active) {
        warnings.push_back(Located(activity.instance->where,
                                   "warning: instance '" + activity.instance->name +
                                       "' stayed inactive (\"Active\" OFF): its outputs are silent; set \"Active\" = \"ON\""));
      }
    }
    for (const std::string& warning : m_bank_warnings) warnings.push_back(warning);
    for (const std::string& warning : m_player_warnings) warnings.push_back(warning);
    return warnings;
  }

 private:
  // Finds the module's library and loads it once per resolved path, so instances of the same
  // module share one ModuleLibrary. Lookup and loading failures are thrown again with the place of
  // the instance that asked for it.
  std::shared_ptr<host::ModuleLibrary> Library(const InstanceDescription& instance) {
    if (IsModulePath(instance.module) && !m_allow_module_paths) {
      throw ErrorAt(instance.where, "module \"" + instance.module +
                                        "\" is a path; a patch names modules by name (stage_envelope, sample_player)"
                                        " unless the command line allows paths with --allow-module-path");
    }
    std::string path;
    try {
      // A relative path is taken from the patch's folder, not the working directory: "mods/x" in a
      // patch in /p becomes /p/mods/x. Plain names and absolute paths go to the lookup unchanged.
      const bool relative_path = IsModulePath(instance.module) && instance.module[0] != '/';
      path = FindModuleLibrary(relative_path ? m_patch.folder + "/" + instance.module : instance.module);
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

  // Adds the instances in the order of the patch. The name becomes the key through which every
  // later step finds the host id.
  void PlaceInstances() {
    for (const InstanceDescription& instance : m_patch.instances) {
      auto library = Library(instance);
      host::InstanceId id;
      try {
        id = m_host_patch.Add(library);
      } catch (const host::HostError& error) {
        throw ErrorAt(instance.where, error.what());
      } catch (const std::bad_alloc&) {
        throw ErrorAt(instance.where, "not enough memory for instance '" + instance.name + "'");
      }
      m_instances.emplace(instance.name, PlacedInstance{&instance, id, instance.module});
    }
  }

  const PlacedInstance& InstanceOf(const PinReference& reference) const {
    auto found = m_instances.find(reference.instance);
    if (found == m_instances.end()) {
      // Collects the known names only on the failing path, so that the message can suggest a close
      // one.
      std::vector<std::string> names;
      for (const auto& [name, placed] : m_instances) names.push_back(name);
      throw ErrorAt(reference.where, "unknown instance '" + reference.instance + "'" + DidYouMean(reference.instance, names));
    }
    return found->second;
  }

  host::Instance& HostInstance(const PlacedInstance& placed) { return m_host_patch.At(placed.id); }

  // The DSP pin a reference names; `wanted` is DR_IN, DR_OUT or -1 for either.
  const host::PinInfo& PinOf(const PinReference& reference, std::int32_t wanted, const std::string& role) {
    // Returns the first pin whose name matches, and judges only that one: a GUI pin or a wrong
    // direction is an error, not a reason to look further. The reference leads into the host's pin
    // list.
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
    // GUI pins are offered as suggestions too; choosing one then leads to the more exact message
    // above.
    std::vector<std::string> names;
    for (const host::PinInfo& pin : HostInstance(placed).Pins()) names.push_back(pin.name);
    throw ErrorAt(reference.where, "instance '" + reference.instance + "' (" + placed.module_label +
                                       ") has no pin \"" + reference.pin + "\"" + DidYouMean(reference.pin, names));
  }

  void ClaimInput(const PinReference& reference, InputDriver::Kind kind, const std::string& what,
                  const SourceRegion& where) {
    // Claims are kept per "instance.pin", so a second claim of the same kind is refused as well,
    // such as two settings of one pin. Events make no claim, because they may change an input that
    // a setting or stream started.
    const std::string key = reference.instance + "." + reference.pin;
    auto found = m_drivers.find(key);
    if (found != m_drivers.end()) {
      std::string earlier = found->second.where.line > 0 ? " (line " + std::to_string(found->second.where.line) + ")"
                                                          : std::string();
      throw ErrorAt(where, "input " + key + " is already driven by " + found->second.what + earlier +
                               "; it cannot also take " + what);
    }
    m_drivers.emplace(key, InputDriver{kind, what, where});
  }

  // Audio files are held whole (bank samples and file streams); their total
  // is bounded, and checked from each file's header before it is read.
  static constexpr std::uint64_t kMaxSampleBytes = 768ull << 20;

  // Adds the file's size to the running total before loading it, so a file that would pass the
  // limit is refused without reading its audio. A stereo file of 10 minutes at 44100 Hz takes
  // 26460000 * 2 * 4 bytes, shown as 201 MB; three fit, and a fourth is refused. A file named
  // twice counts twice.
  SampleFile LoadFile(const std::string& path, const SourceRegion& where) {
    SF_INFO info{};
    // A header that cannot be opened here is no error yet: the load below runs anyway and supplies
    // the message.
    if (SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info)) {
      sf_close(file);
      // Counts four bytes per sample whatever the file's own format, since that is the size once
      // held as float. Negative header values become 0 first, because as unsigned numbers they
      // would turn huge.
      const std::uint64_t bytes = static_cast<std::uint64_t>(std::max<sf_count_t>(info.frames, 0)) *
                                  static_cast<std::uint64_t>(std::max(info.channels, 0)) * sizeof(float);
      m_sample_bytes += bytes;
      if (m_sample_bytes > kMaxSampleBytes) {
        throw ErrorAt(where, path + ": " + std::to_string(info.frames) + " frames of " +
                                 std::to_string(info.channels) + " channels take " + std::to_string(bytes >> 20) +
                                 " MB; the audio files of one render may take " +
                                 std::to_string(kMaxSampleBytes >> 20) + " MB in all");
      }
    }
    try {
      return LoadSampleFile(path);
    } catch (const SampleFileError& error) {
      throw ErrorAt(where, error.what());
    } catch (const std::bad_alloc&) {
      throw ErrorAt(where, path + ": too long to load (not enough memory)");
    } catch (const std::length_error&) {
      // A vector asked for more elements than it can ever hold throws length_error instead of
      // bad_alloc, so both lead to the same message.
      throw ErrorAt(where, path + ": too long to load (not enough memory)");
    }
  }

  // Opens an instrument file and picks the instrument the slot names. The file's own warnings are
  // kept with the slot's place and come out later through Warnings.
  InstrumentSample LoadInstrument(const BankSlotDescription& slot) {
    try {
      const std::unique_ptr<InstrumentFile> instrument = OpenInstrumentFile(slot.file);
      for (const std::string& line : instrument->Warnings()) m_bank_warnings.push_back(Located(slot.where, "warning: " + line));
      return instrument->Select(slot.instrument);
    } catch (const UnknownInstrumentName& error) {
      throw ErrorAt(slot.where, WithSuggestion(error));
    } catch (const SampleFileError& error) {
      throw ErrorAt(slot.where, error.what());
    } catch (const std::bad_alloc&) {
      throw ErrorAt(slot.where, slot.file + ": too long to load (not enough memory)");
    }
  }

  // Fills each slot in layers: settings from the file, then the slot's own values over them, then
  // the raw record fields written straight into the bank's record. Later layers win, so the order
  // must stay.
  void FillBank() {
    for (const BankSlotDescription& slot : m_patch.bank_slots) {
      SampleFile file;
      SampleSettings settings;
      if (IsInstrumentFile(slot.file)) {
        InstrumentSample sample = LoadInstrument(slot);
        file = std::move(sample.file);
        settings = sample.settings;
      } else {
        file = LoadFile(slot.file, slot.where);
        settings = SettingsForSampleFile(file);
      }
      // Corrects the pitch for a file whose rate differs from the render's: a 22050 Hz file in a
      // 44100 Hz render gets half its factor, so it advances half a frame per output frame.
      settings.rate_factor *= static_cast<float>(file.sample_rate_hz / m_patch.sample_rate);
      // An explicit factor replaces the product, rate correction included, so it is used exactly
      // as the patch gives it.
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
      } catch (const std::bad_alloc&) {
        throw ErrorAt(slot.where, slot.file + ": not enough memory to hold the sample in the bank");
      }
      // Raw fields must come after SetSampleFromFile, which would otherwise write the record over
      // them.
      for (const RawRecordField& raw : slot.raw) {
        if (raw.is_frame_index) {
          m_bank.SetRecordFrame(slot.slot, raw.field, static_cast<std::int32_t>(raw.integer));
        } else if (raw.field == SampleRecordField::kRateFactor) {
          const float factor = static_cast<float>(raw.number);
          // The record holds the factor as the bit pattern of a float. Copying the bytes turns 1.0
          // into 0x3F800000; a plain cast to an integer would store 1.
          std::uint32_t bits;
          std::memcpy(&bits, &factor, sizeof bits);
          m_bank.SetRecordField(slot.slot, raw.field, bits);
        } else {
          m_bank.SetRecordField(slot.slot, raw.field, static_cast<std::uint32_t>(raw.integer));
        }
      }
      // Raw fields bypass the checks made when the sample was set, so the finished record is
      // compared with the frames the bank holds. This waits until all fields are written, because
      // their limits depend on each other. The error points at the first raw field, whichever one
      // is out of range.
      if (!slot.raw.empty()) {
        const std::string problem =
            RecordOutsideHeldFrames(m_bank.Record(slot.slot), m_bank.LeftFrames(slot.slot),
                                    m_bank.RightFrames(slot.slot), static_cast<std::uint32_t>(file.left.size()));
        if (!problem.empty()) {
          throw ErrorAt(slot.raw.front().where, "slot " + std::to_string(slot.slot) + ": the raw record fields " +
                                                    "reach outside the sample: " + problem);
        }
      }
    }
  }

  void Connect() {
    // Instance graph for the cycle check: producer -> consumers, with the connection that made the edge.
    std::map<std::string, std::vector<std::pair<std::string, const ConnectionDescription*>>> edges;
    // The first pass checks and claims every input and collects the edges; the host is given
    // connections only in the second pass, once the graph is known to have no cycle.
    for (const ConnectionDescription& connection : m_patch.connections) {
      const host::PinInfo& input = PinOf(connection.to, DR_IN, "the end of a connection");
      if (input.datatype != DT_FSAMPLE) {
        throw ErrorAt(connection.to.where, "cannot connect to pin \"" + input.name + "\": it is a " +
                                               DataTypeName(input.datatype) + " pin, connections carry float pins");
      }
      // The bank is no instance, so its link becomes a constant start value on the pin and adds no
      // edge to the graph.
      if (connection.from_bank) {
        if (input.name != kLinkPinName) {
          throw ErrorAt(connection.to.where, "pin \"" + input.name + "\" takes no bank link; the bank connects only to \"" +
                                                 kLinkPinName + "\"");
        }
        ClaimInput(connection.to, InputDriver::Kind::kBankLink, "the bank's link", connection.where);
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
      // An ordinary signal must not reach the link pin, whose value stands for the bank's table
      // and not for audio.
      if (input.name == kLinkPinName) {
        throw ErrorAt(connection.to.where, "pin \"" + input.name +
                                               "\" carries a sample bank's table; only from = \"bank\" can drive it");
      }
      if (connection.from.instance == connection.to.instance) {
        throw ErrorAt(connection.where, "instance '" + connection.from.instance + "' is connected to itself (a cycle)");
      }
      ClaimInput(connection.to, InputDriver::Kind::kConnection,
                 "a connection from " + connection.from.instance + "." + connection.from.pin, connection.where);
      // Only the input end is claimed, so one output may feed several inputs. Two connections
      // between the same pair of instances give two edges, which does the cycle check no harm.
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

  // Walks the graph depth first. kOnPath marks the nodes on the current chain, kDone those whose
  // consumers have all been followed. Only meeting a kOnPath node means a cycle: with a to b, a to
  // c, b to d and c to d, the second visit finds d done and passes.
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
          // Looking up a name for the first time inserts kNone, the enum's zero value, so the
          // marks need no setup.
          if (marks[next] == Mark::kOnPath) {
            std::string cycle;
            // Starts the message where the cycle begins and drops the nodes that merely lead to
            // it. With the path x, a, b and an edge from b back to a, it reads "a -> b -> a".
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
    // Starts from every instance not yet reached, since the graph may fall into separate parts and
    // a cycle need not be reachable from the first instance.
    for (const InstanceDescription& instance : m_patch.instances) {
      if (marks[instance.name] == Mark::kNone) visit(instance.name);
    }
  }

  // Gives each setting to the host as the pin's start value. The reference carries the place of
  // the value, so errors about the pin point at the setting itself.
  void SetPins() {
    for (const InstanceDescription& instance : m_patch.instances) {
      for (const PinSetting& setting : instance.pins) {
        const PinReference reference{instance.name, setting.pin, setting.value.where};
        const host::PinInfo& pin = PinOf(reference, DR_IN, "a pin setting");
        // Comes before the claim, so that a setting of the link pin is told to use the bank, even
        // when the bank already drives it.
        RefuseLinkValue(pin, setting.value.where, "a setting");
        ClaimInput(reference, InputDriver::Kind::kSetting, "a setting", setting.value.where);
        m_host_patch.SetStartFeed(m_instances.at(instance.name).id, pin.dsp_number, FeedForValue(pin, setting.value));
      }
    }
  }

  // Turns seconds into a frame number, rounded to the nearest: 0.25 s at 48000 Hz is 12000.
  // Streams and events both use it, so equal times fall on the same frame.
  std::uint32_t ClockOf(double seconds) const {
    return static_cast<std::uint32_t>(std::llround(seconds * m_patch.sample_rate));
  }

  // Builds one source per stream and hands it to the host as the pin's start feed. Ramp and LFO
  // values are written in the scale the host shows and are ten times what the buffers carry, so 5
  // becomes 0.5.
  void SetStreams() {
    for (const StreamDescription& stream : m_patch.streams) {
      const host::PinInfo& pin = PinOf(stream.to, DR_IN, "a stream");
      if (pin.datatype != DT_FSAMPLE) {
        throw ErrorAt(stream.to.where, "pin \"" + pin.name + "\" is a " + DataTypeName(pin.datatype) +
                                           " pin; streams feed float pins");
      }
      RefuseLinkValue(pin, stream.where, "a stream");
      ClaimInput(stream.to, InputDriver::Kind::kStream, "a stream", stream.where);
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
          // Checks both ends of the swing. The absolute value keeps them in order for a negative
          // amplitude: offset 2 and amplitude -3 give -1 and 5.
          CheckShownValue(pin, stream.offset - std::fabs(stream.amplitude), stream.where);
          CheckShownValue(pin, stream.offset + std::fabs(stream.amplitude), stream.where);
          // The second argument is the length of a cycle in frames: 2 Hz at 44100 Hz gives 22050.
          source = host::SineLfoSource(start_clock, m_patch.sample_rate / stream.frequency_hz,
                                       static_cast<float>(stream.amplitude / 10.0),
                                       static_cast<float>(stream.offset / 10.0));
          break;
        case StreamKind::kFile: {
          // The samples go to the pin as they are, without the division by ten, and count towards
          // the same memory total as the bank's files.
          SampleFile file = LoadFile(stream.file, stream.where);
          // Without this check a mono file would give an empty stream for channel 1.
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

  // Runs before the patch starts, so a misspelt output fails early. Either direction is accepted,
  // which lets an output record what arrives at an input pin.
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
      // A failure to start belongs to no single line, so the error names only the patch file.
      throw ErrorAt(SourceRegion{m_patch.path}, error.what());
    }
  }

  // Checks the events and queues them in order of time. An input fed by a connection is refused;
  // one with a setting or a stream is accepted.
  void QueueEvents() {
    std::vector<const EventDescription*> events;
    for (const EventDescription& event : m_patch.events) events.push_back(&event);
    // Events at the same time keep their order in the patch, which a plain sort would not promise.
    // Sorting pointers leaves the description itself untouched.
    std::stable_sort(events.begin(), events.end(),
                     [](const EventDescription* a, const EventDescription* b) { return a->at_seconds < b->at_seconds; });
    for (const EventDescription* event : events) {
      const host::PinInfo& pin = PinOf(event->pin, DR_IN, "an event");
      const std::string key = event->pin.instance + "." + event->pin.pin;
      RefuseLinkValue(pin, event->where, "an event");
      auto driver = m_drivers.find(key);
      if (driver != m_drivers.end() && driver->second.kind == InputDriver::Kind::kConnection) {
        throw ErrorAt(event->where, "input " + key + " is driven by " + driver->second.what +
                                        "; an event cannot set it");
      }
      host::PinFeed feed = FeedForValue(pin, event->value);
      try {
        m_host_patch.Queue(InstanceOf(event->pin).id, ClockOf(event->at_seconds), pin.dsp_number, std::move(feed));
      } catch (const host::HostError& error) {
        throw ErrorAt(event->where, error.what());
      }
    }
  }

  // Names a buffer by instance and pin number instead of holding its address, so Buffer asks the
  // host afresh each time.
  struct Tap {
    host::InstanceId id;
    std::int32_t dsp_number;
  };

  const float* Buffer(const Tap& tap) { return m_host_patch.At(tap.id).Buffer(tap.dsp_number); }

  // Builds the error only to take its text, so warnings show their place in the same form as
  // errors.
  static std::string Located(const SourceRegion& where, const std::string& message) {
    return ErrorAt(where, message).what();
  }

  // Guards the pin whose value leads to the bank's table: a number from the patch must never stand
  // in for it. Settings, streams and events all pass through here before they feed a pin.
  void RefuseLinkValue(const host::PinInfo& pin, const SourceRegion& where, const std::string& what) const {
    if (pin.name == kLinkPinName) {
      throw ErrorAt(where, "pin \"" + pin.name + "\" carries a sample bank's table; " + what +
                               " cannot set it (connect from = \"bank\")");
    }
  }

  // Settles what is read after each block: the taps of the outputs, the envelopes and the "Active"
  // pins. Output taps are appended in patch order, which makes an output's index valid here.
  void PrepareTaps() {
    for (const OutputDescription& output : m_patch.outputs) {
      std::vector<Tap> taps;
      for (const PinReference& channel : output.channels) {
        taps.push_back({InstanceOf(channel).id, PinOf(channel, -1, "an output").dsp_number});
      }
      m_output_taps.push_back(std::move(taps));
    }
    for (const InstanceDescription& instance : m_patch.instances) {
      const PlacedInstance& placed = m_instances.at(instance.name);
      host::Instance& host_instance = HostInstance(placed);
      // Searches all pins and not just DSP ones, because ReadEnvelopeInfo reads this pin's value
      // from the GUI side.
      const bool is_envelope = std::any_of(host_instance.Pins().begin(), host_instance.Pins().end(),
                                           [](const host::PinInfo& pin) { return pin.name == kEnvelopeInfoPinName; });
      const host::PinInfo* envelope_out = FindPin(host_instance, "Env.Out");
      if (is_envelope && envelope_out) {
        m_envelope_names.push_back(instance.name);
        m_envelope_taps.push_back({placed.id, envelope_out->dsp_number});
      }
      const host::PinInfo* active = FindPin(host_instance, kActivePinName);
      // Without a list type and a variable the pin cannot be read as int16, so such an instance is
      // left out of the inactive warning.
      if (active && active->datatype == DT_LIST && active->variable) m_activity.push_back({&instance, active});
      if (FindPin(host_instance, kLinkPinName)) CheckPlayerSelection(instance, host_instance);
    }
  }

  // A player without a bank link, or whose "Sample #" selects a slot the bank leaves empty.
  void CheckPlayerSelection(const InstanceDescription& instance, host::Instance& host_instance) {
    const std::string key = instance.name + "." + kLinkPinName;
    // The claims made by Connect show whether the bank drives the link, so this relies on all
    // connections having been handled. One warning is enough here: without a link, the choice of
    // slot makes no difference.
    if (m_drivers.find(key) == m_drivers.end()) {
      m_player_warnings.push_back(Located(instance.where, "warning: player '" + instance.name +
                                                              "' has no bank link: connect from = \"bank\" to = \"" +
                                                              key + "\"; it plays nothing"));
      return;
    }
    const host::PinInfo* number = FindPin(host_instance, kSampleNumberPinName);
    if (!number || number->datatype != DT_LIST || !number->variable) return;
    const std::vector<host::ListItem> items = host::ParseListItems(number->extra_text);
    // Warns if a value selects an empty slot. The slot is clamped to the table, so -2 is judged as
    // slot 0, while the message still names the value itself. A revision of -1 marks a slot that
    // holds no sample.
    auto check = [&](std::int16_t value, const PinValue* written) {
      const int slot = std::clamp<int>(value, 0, kSampleTableRecords - 1);
      if (m_bank.Record(slot).revision != -1) return;
      std::string item = std::to_string(value);
      for (const host::ListItem& candidate : items) {
        if (candidate.value == value) item = candidate.text;
      }
      std::string how = "\"Sample #\" " + item;
      // A number selects by item value, which can differ from the item's text. If the item of
      // value 3 reads "4", the message names both, so the reader sees why slot 3 was chosen.
      if (written && written->is_number) {
        how = "\"Sample #\" = " + std::to_string(value) + " (a number: the item of value " + std::to_string(value) +
              ", which is \"" + item + "\")";
      }
      const SourceRegion where = written ? written->where : instance.where;
      m_player_warnings.push_back(Located(where, "warning: player '" + instance.name + "': " + how + " selects bank slot " +
                                                     std::to_string(slot) + ", which is empty; it plays nothing"));
    };
    const PinValue* start_value = nullptr;
    for (const PinSetting& setting : instance.pins) {
      if (setting.pin == kSampleNumberPinName) start_value = &setting.value;
    }
    // Reads the pin's current variable, which also covers a default the patch never mentions;
    // start_value is then null and the warning points at the instance.
    check(*static_cast<const std::int16_t*>(number->variable), start_value);
    for (const EventDescription& event : m_patch.events) {
      if (event.pin.instance != instance.name || event.pin.pin != kSampleNumberPinName) continue;
      // Converts the event's value just as QueueEvents does, so the slot judged here is the one
      // the event will select.
      const host::PinFeed feed = FeedForValue(*number, event.value);
      check(static_cast<std::int16_t>(feed.integer_value), &event.value);
    }
  }

  // Finds the earliest event that raises the gate, whatever the order in the patch: 5 at 0.5 s, 0
  // at 0.2 s and 5 at 0.3 s give 0.3. Only events are searched, and without a positive one the
  // result is 0.
  double FirstGateSeconds(const std::string& instance) const {
    std::optional<double> first;
    for (const EventDescription& event : m_patch.events) {
      if (event.pin.instance != instance || event.pin.pin != "Gate/Trigger") continue;
      // Text that does not start with a number makes atof return 0, so it does not count as a
      // gate.
      const double value = event.value.is_number ? event.value.number : std::atof(event.value.text.c_str());
      if (value > 0.0 && (!first || event.at_seconds < *first)) first = event.at_seconds;
    }
    return first.value_or(0.0);
  }

  // Fills the snapshot in one walk over the pins. Everything is copied, so the snapshot stays
  // valid after the module changes or frees its own record.
  void ReadEnvelopeInfo(EnvelopeSnapshot& snapshot) {
    host::Instance& instance = HostInstance(m_instances.at(snapshot.instance));
    for (const host::PinInfo& pin : instance.Pins()) {
      if (pin.name == kEnvelopeInfoPinName) {
        const std::optional<std::int32_t> word = instance.GuiPinValue(pin.list_index);
        // A missing or zero word means the module has not published a record yet; published then
        // keeps its initial value, and the word must not be turned into a pointer.
        if (!word || *word == 0) return;
        const EnvelopeInfo* info = EnvelopeInfoFromWord(static_cast<std::uint32_t>(*word));
        snapshot.published = true;
        snapshot.start_level = info->start_level;
        // Bounds the count that the module reports, so the loop stays inside the fixed arrays: 0
        // for a negative count, at most kEnvelopeStages for a large one.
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
        // Takes the first sample of the current block as the ratio, so a ratio that moves within
        // the block is shown by its value at the block's start.
        snapshot.time_ratio = instance.Buffer(pin.dsp_number)[0];
      }
    }
  }

  const PatchDescription& m_patch;
  bool m_allow_module_paths;
  // Running total of LoadFile over all slots and streams, compared with kMaxSampleBytes.
  std::uint64_t m_sample_bytes = 0;
  std::size_t m_frame_count = 0;
  std::size_t m_frames_rendered = 0;
  // The bank outlives the instances that read its memory.
  SampleBank m_bank;
  host::Patch m_host_patch;
  std::map<std::string, std::shared_ptr<host::ModuleLibrary>> m_libraries;
  std::map<std::string, PlacedInstance> m_instances;
  // Keyed "instance.pin"; filled by Connect, SetPins and SetStreams and only read after that.
  std::map<std::string, InputDriver> m_drivers;
  std::vector<std::vector<Tap>> m_output_taps;
  // Runs parallel to m_envelope_taps: the same index means the same envelope in both.
  std::vector<std::string> m_envelope_names;
  std::vector<Tap> m_envelope_taps;
  struct Activity {
    const InstanceDescription* instance;
    // Points into the host instance's pin list and is read after every block, so the instance must
    // stay in m_host_patch for the whole render.
    const host::PinInfo* pin;
    bool ever_active = false;
  };
  std::vector<Activity> m_activity;
  std::vector<std::string> m_bank_warnings;
  std::vector<std::string> m_player_warnings;
};

// Does all the work of loading, checking and starting, and lets the Builder's errors pass through
// to the caller.
RenderSession::RenderSession(const PatchDescription& patch, bool allow_module_paths)
    : m_builder(std::make_unique<Builder>(patch, allow_module_paths)) {}
// Defined here because destroying the unique_ptr needs the complete Builder, which only this file
// has.
RenderSession::~RenderSession() = default;
std::size_t RenderSession::FrameCount() const { return m_builder->FrameCount(); }
std::size_t RenderSession::FramesRendered() const { return m_builder->FramesRendered(); }
std::size_t RenderSession::RenderBlock() { return m_builder->RenderBlock(); }
// Can be const although the Builder's method is not, since a const unique_ptr still gives access
// to a non-const object.
std::vector<const float*> RenderSession::OutputChannels(std::size_t output) const {
  return m_builder->OutputChannels(output);
}
const std::vector<std::string>& RenderSession::EnvelopeInstances() const { return m_builder->EnvelopeInstances(); }
const float* RenderSession::EnvelopeOutput(std::size_t envelope) const { return m_builder->EnvelopeOutput(envelope); }
EnvelopeSnapshot RenderSession::Snapshot(std::size_t envelope) const { return m_builder->Snapshot(envelope); }
std::vector<std::string> RenderSession::Warnings() const { return m_builder->Warnings(); }

}  // namespace kestrel::tool
