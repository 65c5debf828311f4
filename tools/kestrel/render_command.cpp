#include "tools/kestrel/render_command.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>

#include "tools/kestrel/audio_file_writer.h"
#include "tools/kestrel/envelope_drawing.h"
#include "tools/kestrel/interruption.h"
#include "tools/kestrel/patch_description.h"
#include "tools/kestrel/plot_summary.h"
#include "tools/kestrel/progress.h"
#include "tools/kestrel/render_session.h"
#include "tools/kestrel/svg_plot.h"

namespace kestrel::tool {

namespace {

const char* const kChannelColors[] = {"#1f5fbf", "#bf3f1f"};

// Share of the progress bar that the render itself takes; the plots and the
// move into place take the rest.
constexpr double kRenderShare = 0.97;

struct OutputInProgress {
  const OutputDescription* description;
  std::string wav_name;
  std::unique_ptr<AudioFileWriter> writer;
  std::vector<const float*> channels;
  std::vector<PlotSummary> summaries;
};

std::string OutputPlot(const OutputInProgress& output, double duration_seconds) {
  PlotPanel panel;
  panel.title = "value as the pin's buffer carries it (the host shows 10x)";
  for (std::size_t c = 0; c < output.summaries.size(); ++c) {
    const PinReference& channel = output.description->channels[c];
    PlotSeries series;
    series.label = channel.instance + "." + channel.pin;
    series.color = kChannelColors[c % 2];
    series.summary = &output.summaries[c];
    panel.series.push_back(std::move(series));
  }
  return SvgPlot(output.description->name, {panel}, duration_seconds);
}

std::string EnvelopePlot(const EnvelopeSnapshot& envelope, const PlotSummary& rendered_output,
                         double duration_seconds) {
  PlotPanel rendered;
  rendered.title = "Env.Out as rendered, with the display's drawing from the first gate";
  PlotSeries output;
  output.label = envelope.instance + ".Env.Out";
  output.color = kChannelColors[0];
  output.summary = &rendered_output;
  rendered.series.push_back(std::move(output));

  PlotPanel display;
  display.title = "what a display on GUI pin 48 draws from the envelope's information record";
  if (envelope.published) {
    const EnvelopeDrawing drawing = DrawEnvelope(envelope, envelope.first_gate_seconds);
    PlotSeries overlay;
    overlay.label = "display drawing";
    overlay.color = kChannelColors[1];
    overlay.points = drawing.curve;
    overlay.dashed = true;
    rendered.series.push_back(overlay);
    overlay.dashed = false;
    display.series.push_back(overlay);
    if (drawing.sustain_seconds) display.markers.push_back({*drawing.sustain_seconds, "sustain"});
    if (drawing.repeat_seconds) display.markers.push_back({*drawing.repeat_seconds, "repeat from"});
  } else {
    display.title += " (nothing published)";
  }
  return SvgPlot(envelope.instance + ": envelope and display", {rendered, display}, duration_seconds);
}

struct FileIdentity {
  dev_t device;
  ino_t inode;
};

std::optional<FileIdentity> IdentityOf(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileIdentity{info.st_dev, info.st_ino};
}

// Every file the render writes, with the patch item it comes from: a name
// written twice, or the name of a file the patch reads, is refused before
// anything is rendered.
class PlannedFiles {
 public:
  PlannedFiles(const PatchDescription& patch, const std::string& folder) : m_folder(folder) {
    Read(patch.path, SourceRegion{patch.path});
    for (const BankSlotDescription& slot : patch.bank_slots) Read(slot.file, slot.where);
    for (const StreamDescription& stream : patch.streams) {
      if (stream.kind == StreamKind::kFile) Read(stream.file, stream.where);
    }
  }

  void Add(const std::string& name, const SourceRegion& where) {
    auto [earlier, added] = m_names.emplace(name, where);
    if (!added) {
      throw ErrorAt(where, "the file " + name + " would be written twice (also for line " +
                               std::to_string(earlier->second.line) + "); give the output another name");
    }
    const std::string path = m_folder + "/" + name;
    if (const auto identity = IdentityOf(path)) {
      for (const auto& [input, read_where] : m_inputs) {
        if (input.device == identity->device && input.inode == identity->inode) {
          throw ErrorAt(where, "the output " + path + " is a file the patch reads (" + read_where.file +
                                   (read_where.line > 0 ? ":" + std::to_string(read_where.line) : std::string()) +
                                   "); choose another output folder or name");
        }
      }
    }
  }

 private:
  void Read(const std::string& path, const SourceRegion& where) {
    if (const auto identity = IdentityOf(path)) m_inputs.emplace_back(*identity, where);
  }

  std::string m_folder;
  std::map<std::string, SourceRegion> m_names;
  std::vector<std::pair<FileIdentity, SourceRegion>> m_inputs;
};

std::string Plural(std::uint64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

RenderCommandResult Render(const PatchDescription& patch, const RenderCommandOptions& options) {
  RenderSession session(patch, options.allow_module_paths);
  const std::size_t frame_count = session.FrameCount();
  const double duration_seconds = frame_count / patch.sample_rate;
  const int rate_hz = static_cast<int>(std::lround(patch.sample_rate));

  OutputBatch batch(options.output_folder);
  PlannedFiles planned(patch, batch.Folder());
  for (const std::string& envelope : session.EnvelopeInstances()) {
    const auto found = std::find_if(patch.instances.begin(), patch.instances.end(),
                                    [&](const InstanceDescription& instance) { return instance.name == envelope; });
    planned.Add(envelope + "_display.svg", found->where);
  }
  for (const OutputDescription& output : patch.outputs) {
    planned.Add(output.name + ".wav", output.where);
    planned.Add(output.name + ".svg", output.where);
  }

  std::vector<OutputInProgress> outputs;
  for (std::size_t o = 0; o < patch.outputs.size(); ++o) {
    OutputInProgress output;
    output.description = &patch.outputs[o];
    output.wav_name = patch.outputs[o].name + ".wav";
    output.writer = std::make_unique<AudioFileWriter>(batch.Reserve(output.wav_name), batch.FinalPath(output.wav_name),
                                                      static_cast<int>(patch.outputs[o].channels.size()), rate_hz,
                                                      options.format, frame_count);
    output.channels = session.OutputChannels(o);
    for (std::size_t c = 0; c < output.channels.size(); ++c) {
      output.summaries.emplace_back(frame_count, patch.sample_rate, kPlotWidthPixels);
    }
    outputs.push_back(std::move(output));
  }
  std::vector<PlotSummary> envelope_summaries;
  std::vector<const float*> envelope_outputs;
  for (std::size_t e = 0; e < session.EnvelopeInstances().size(); ++e) {
    envelope_summaries.emplace_back(frame_count, patch.sample_rate, kPlotWidthPixels);
    envelope_outputs.push_back(session.EnvelopeOutput(e));
  }

  TerminalProgress progress("rendering " + patch.path);
  while (const std::size_t frames = session.RenderBlock()) {
    for (OutputInProgress& output : outputs) {
      output.writer->Write(output.channels, frames);
      for (std::size_t c = 0; c < output.channels.size(); ++c) output.summaries[c].Add(output.channels[c], frames);
    }
    for (std::size_t e = 0; e < envelope_outputs.size(); ++e) envelope_summaries[e].Add(envelope_outputs[e], frames);
    progress.Update(kRenderShare * session.FramesRendered() / frame_count);
    ThrowIfInterrupted();
  }

  RenderCommandResult result;
  for (OutputInProgress& output : outputs) {
    output.writer->Close();
    const std::string svg = output.description->name + ".svg";
    WriteText(batch.Reserve(svg), batch.FinalPath(svg), OutputPlot(output, duration_seconds));
    if (output.writer->AllZero()) {
      result.warnings.push_back(
          ErrorAt(output.description->where, "warning: output " + output.wav_name + " is silent (every sample is 0)")
              .what());
    }
    if (output.writer->ClippedSamples() > 0) {
      result.warnings.push_back(ErrorAt(output.description->where,
                                        "warning: output " + output.wav_name + " clipped " +
                                            Plural(output.writer->ClippedSamples(), "sample", "samples") +
                                            " beyond full scale; --format float keeps them")
                                    .what());
    }
    ThrowIfInterrupted();
  }
  for (std::size_t e = 0; e < envelope_summaries.size(); ++e) {
    const std::string svg = session.EnvelopeInstances()[e] + "_display.svg";
    WriteText(batch.Reserve(svg), batch.FinalPath(svg),
              EnvelopePlot(session.Snapshot(e), envelope_summaries[e], duration_seconds));
    ThrowIfInterrupted();
  }
  for (const std::string& warning : session.Warnings()) result.warnings.push_back(warning);
  ThrowIfInterrupted();
  result.paths = batch.Commit();
  progress.Update(1.0);
  return result;
}

}  // namespace

RenderCommandResult RunRenderCommand(const RenderCommandOptions& options) {
  if (options.output_folder.empty()) throw ToolError("-o: the output folder must not be empty (-o . is this folder)");
  PatchDescription patch = ReadPatchFile(options.patch_path);
  ExpandNotes(patch, options.midi_path);
  try {
    return Render(patch, options);
  } catch (const std::bad_alloc&) {
    throw ErrorAt(SourceRegion{patch.path}, "not enough memory for this patch (its samples or instances)");
  } catch (const std::length_error&) {
    throw ErrorAt(SourceRegion{patch.path}, "not enough memory for this patch (its samples or instances)");
  }
}

}  // namespace kestrel::tool
