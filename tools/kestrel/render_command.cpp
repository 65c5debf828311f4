/*
 * Renders a patch block by block and turns the result into audio files, plots and spectrogram
 * pictures. RunRenderCommand reads the patch and expands its notes, then Render does the rest: it
 * settles the plot window, checks the planned file names, and sets up a writer and summaries for
 * the outputs. The block loop feeds whole blocks to the writers but only the window's part to the
 * summaries and spectrogram builders. After the loop the pictures are written to paths reserved
 * from an OutputBatch, whose Commit comes last.
 */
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
#include "tools/kestrel/render_plots.h"
#include "tools/kestrel/render_session.h"
#include "tools/kestrel/spectrogram_picture.h"
#include "tools/kestrel/svg_plot.h"

namespace kestrel::tool {

namespace {

// Share of the progress bar that the render itself takes; the plots and the
// move into place take the rest.
constexpr double kRenderShare = 0.97;

// What one output gathers during the render. description points into the patch, which must outlive
// this, and channels holds buffer addresses taken once before the loop and read again after each
// block. spectrograms is either empty or has one builder per channel, in channel order.
struct OutputInProgress {
  const OutputDescription* description;
  std::string wav_name;
  std::unique_ptr<AudioFileWriter> writer;
  std::vector<const float*> channels;
  std::vector<PlotSummary> summaries;
  std::vector<std::unique_ptr<SpectrogramBuilder>> spectrograms;  // audio outputs only
};

// The frames of the plots' window, [first, last).
struct FrameWindow {
  std::size_t first;
  std::size_t last;
};

FrameWindow PlotFrames(const RenderCommandOptions& options, double sample_rate, std::size_t frame_count) {
  const double duration = frame_count / sample_rate;
  const double from = options.from_seconds.value_or(0.0);
  const double to = options.to_seconds.value_or(duration);
  // Written as negations so that NaN is refused too. The 1e-9 s of slack lets an end equal to the
  // duration pass despite rounding.
  if (!(from >= 0.0) || !(to > from) || to > duration + 1e-9) {
    throw ToolError("--from " + std::to_string(from) + " --to " + std::to_string(to) +
                    ": the plot window must lie inside the render (0 to " + std::to_string(duration) +
                    " s) and end after it starts");
  }
  const auto first = std::min(frame_count - 1, static_cast<std::size_t>(std::llround(from * sample_rate)));
  // A window shorter than a frame still yields one: 0 to 0.000001 s at 48000 Hz rounds to frames 0
  // and 0, and the clamp lifts the end to 1.
  const auto last = std::clamp(static_cast<std::size_t>(std::llround(to * sample_rate)), first + 1, frame_count);
  return {first, last};
}

// Device and inode name the file itself, so another spelling of a path, or a link to it, is still
// recognised.
struct FileIdentity {
  dev_t device;
  ino_t inode;
};

std::optional<FileIdentity> IdentityOf(const std::string& path) {
  struct stat info {};
  // A path that stat cannot resolve, such as an output not there yet, has no identity and so
  // matches no input.
  if (stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileIdentity{info.st_dev, info.st_ino};
}

// Every file the render writes, with the patch item it comes from: a name
// written twice, or the name of a file the patch reads, is refused before
// anything is rendered.
class PlannedFiles {
 public:
  PlannedFiles(const PatchDescription& patch, const std::string& folder) : m_folder(folder) {
    // Inputs are recorded before the first Add, which compares against them. The patch itself is
    // read as a whole, so its region is given by path alone.
    Read(patch.path, SourceRegion{patch.path});
    for (const BankSlotDescription& slot : patch.bank_slots) Read(slot.file, slot.where);
    for (const StreamDescription& stream : patch.streams) {
      if (stream.kind == StreamKind::kFile) Read(stream.file, stream.where);
    }
  }

  void Add(const std::string& name, const SourceRegion& where) {
    // emplace leaves an existing entry alone, so on a clash earlier still points at the first
    // output to claim the name.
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
  // Throws on a bad window before the batch is created and before a block is rendered.
  const FrameWindow window = PlotFrames(options, patch.sample_rate, frame_count);
  const std::size_t window_frames = window.last - window.first;
  // The plots' times are taken from the rounded frames, not from the options, so axis and
  // summarised samples agree.
  const PlotContext context = MakePlotContext(
      patch, TimeWindow{window.first / patch.sample_rate, window.last / patch.sample_rate});
  const int rate_hz = static_cast<int>(std::lround(patch.sample_rate));

  OutputBatch batch(options.output_folder);
  // Names are checked here in full, before the first Reserve or AudioFileWriter below.
  PlannedFiles planned(patch, batch.Folder());
  for (const std::string& envelope : session.EnvelopeInstances()) {
    const auto found = std::find_if(patch.instances.begin(), patch.instances.end(),
                                    [&](const InstanceDescription& instance) { return instance.name == envelope; });
    planned.Add(envelope + "_display.svg", found->where);
  }
  for (const OutputDescription& output : patch.outputs) {
    planned.Add(output.name + ".wav", output.where);
    planned.Add(output.name + ".svg", output.where);
    if (WantsSpectrogram(output)) planned.Add(output.name + "_spectrogram.png", output.where);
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
      // Sized for the window rather than the render, since Add in the loop gets only the window's
      // samples.
      output.summaries.emplace_back(window_frames, patch.sample_rate, kPlotWidthPixels);
      if (WantsSpectrogram(patch.outputs[o])) {
        output.spectrograms.push_back(std::make_unique<SpectrogramBuilder>(patch.sample_rate, window_frames,
                                                                           kSpectrogramPlotWidth));
      }
    }
    outputs.push_back(std::move(output));
  }
  std::vector<PlotSummary> envelope_summaries;
  std::vector<const float*> envelope_outputs;
  for (std::size_t e = 0; e < session.EnvelopeInstances().size(); ++e) {
    envelope_summaries.emplace_back(window_frames, patch.sample_rate, kPlotWidthPixels);
    envelope_outputs.push_back(session.EnvelopeOutput(e));
  }

  TerminalProgress progress("rendering " + patch.path);
  std::size_t block_start = 0;
  // A block of 0 frames ends the render.
  while (const std::size_t frames = session.RenderBlock()) {
    // The part of this block inside the plots' window.
    const std::size_t from = std::clamp(window.first, block_start, block_start + frames) - block_start;
    // With a window of frames 100 to 300 and blocks of 128, the blocks give 100 to 128, 0 to 128
    // and 0 to 44; in later blocks both ends clamp to 0 and the plots get nothing.
    const std::size_t to = std::clamp(window.last, block_start, block_start + frames) - block_start;
    block_start += frames;
    for (OutputInProgress& output : outputs) {
      output.writer->Write(output.channels, frames);
      // The writer has had the block by now: the audio file holds the whole render, whatever the
      // window.
      if (to <= from) continue;
      for (std::size_t c = 0; c < output.channels.size(); ++c) {
        output.summaries[c].Add(output.channels[c] + from, to - from);
        if (c < output.spectrograms.size()) output.spectrograms[c]->Add(output.channels[c] + from, to - from);
      }
    }
    for (std::size_t e = 0; e < envelope_outputs.size() && to > from; ++e) {
      envelope_summaries[e].Add(envelope_outputs[e] + from, to - from);
    }
    // Reaches 0.97 at the last block; the rest of the bar is filled after Commit.
    progress.Update(kRenderShare * session.FramesRendered() / frame_count);
    ThrowIfInterrupted();
  }

  RenderCommandResult result;
  for (OutputInProgress& output : outputs) {
    output.writer->Close();
    const std::string svg = output.description->name + ".svg";
    WriteText(batch.Reserve(svg), batch.FinalPath(svg), OutputPlotSvg(*output.description, output.summaries, context));
    if (!output.spectrograms.empty()) {
      std::vector<Spectrogram> spectrograms;
      for (const auto& builder : output.spectrograms) spectrograms.push_back(builder->Finish());
      const std::string png = output.description->name + "_spectrogram.png";
      WritePng(batch.Reserve(png), batch.FinalPath(png),
               OutputSpectrogramPicture(*output.description, spectrograms, context));
    }
    if (output.writer->AllZero()) {
      // ErrorAt is used only for its text with the place in the patch; nothing is thrown and the
      // files are still written.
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
              EnvelopePlotSvg(session.Snapshot(e), envelope_summaries[e], context));
    ThrowIfInterrupted();
  }
  for (const std::string& warning : session.Warnings()) result.warnings.push_back(warning);
  // A stop noticed here still throws before the batch is committed.
  ThrowIfInterrupted();
  result.paths = batch.Commit();
  progress.Update(1.0);
  return result;
}

}  // namespace

RenderCommandResult RunRenderCommand(const RenderCommandOptions& options) {
  if (options.output_folder.empty()) throw ToolError("-o: the output folder must not be empty (-o . is this folder)");
  PatchDescription patch = ReadPatchFile(options.patch_path);
  // Must come before Render, which plans, plots and renders from the expanded patch.
  ExpandNotes(patch, options.midi_path);
  // A vector asked to grow past its maximum size throws length_error, a failed allocation
  // bad_alloc; both are reported as one error at the patch.
  try {
    return Render(patch, options);
  } catch (const std::bad_alloc&) {
    throw ErrorAt(SourceRegion{patch.path}, "not enough memory for this patch (its samples or instances)");
  } catch (const std::length_error&) {
    throw ErrorAt(SourceRegion{patch.path}, "not enough memory for this patch (its samples or instances)");
  }
}

}  // namespace kestrel::tool
