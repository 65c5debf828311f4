#include "tools/kestrel/loop_survey.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

#include "host/instance.h"
#include "host/instrument_file.h"
#include "host/module_library.h"
#include "host/stream_source.h"
#include "host_frame/sample_link_record.h"
#include "tools/kestrel/module_lookup.h"
#include "tools/kestrel/tool_error.h"

namespace kestrel::tool {

namespace {

namespace player_pin {
constexpr std::int32_t kLink = 0;
constexpr std::int32_t kRate = 1;
constexpr std::int32_t kGate = 2;
constexpr std::int32_t kLeft = 4;
constexpr std::int32_t kModAccuracy = 7;
constexpr std::int32_t kActive = 9;
}  // namespace player_pin

constexpr std::int32_t kBlockFrames = 32;
// Frames a note plays before it reaches the seam and after it.
constexpr std::int64_t kLeadFrames = 24;
constexpr std::int64_t kTailFrames = 24;
constexpr std::int64_t kShortLoopFrames = 1024;
constexpr std::int64_t kMaxNoteSamples = 1 << 20;
// Output steps this many samples either side of a seam count as the seam's.
constexpr std::int64_t kSeamWindow = 3;

// The sample's frames as the player may read them: an index past the last
// frame reads the last frame, one below 0 reads frame 0.
struct Frames {
  const std::vector<float>& x;
  std::int64_t Length() const { return static_cast<std::int64_t>(x.size()); }
  double At(std::int64_t k) const {
    return x[static_cast<std::size_t>(std::clamp<std::int64_t>(k, 0, Length() - 1))];
  }
  bool Negative(std::int64_t k) const { return std::signbit(x[static_cast<std::size_t>(k)]); }

  // The rising zero crossings the player moves its points to: frame q - 1
  // negative (sign bit set), frame q not.
  std::int64_t CrossingBackward(std::int64_t p) const {
    std::int64_t q = p;
    while (q > 0 && Negative(q)) --q;
    if (q == 0) return 0;
    while (q > 0 && !Negative(q)) --q;
    return q == 0 ? 0 : q + 1;
  }
  std::int64_t CrossingForward(std::int64_t p) const {
    std::int64_t q = p - 1;
    while (q < Length() && !Negative(q)) ++q;
    while (q < Length() && Negative(q)) ++q;
    return q;
  }
};

// One short note: where the record puts it and where its seams fall.
struct Note {
  std::int64_t record_start = 0, record_end = 0;
  bool backward = false;
  // The points after the zero-crossing moves.
  std::int64_t first_position = 0, low = 0, high = 0, loop_start = 0, loop_end = 0;
  std::int64_t samples = 0;
  std::vector<std::int64_t> seam_samples;  // output sample index of the first sample after each seam
};

Note PlanNote(const Frames& frames, const SampleSettings& settings, const SurveyCase& survey_case, bool backward) {
  const std::int64_t length = frames.Length();
  const std::int64_t loop_start = settings.loop_start_frame;
  const std::int64_t loop_end = settings.loop_end_frame.value_or(static_cast<std::int32_t>(length));
  Note note;
  note.backward = backward;
  if (backward) {
    note.record_start = 0;
    note.record_end = std::min(length, loop_start + kLeadFrames + 2);
  } else {
    note.record_start = std::max<std::int64_t>(0, loop_end - kLeadFrames);
    note.record_end = length;
  }
  const bool zero_cross = survey_case.zero_cross;
  const std::int64_t start = zero_cross ? frames.CrossingBackward(note.record_start) : note.record_start;
  const std::int64_t end = (zero_cross ? frames.CrossingForward(note.record_end) : note.record_end) - 1;
  note.loop_start = zero_cross ? frames.CrossingBackward(loop_start) : loop_start;
  note.loop_end = zero_cross ? frames.CrossingForward(loop_end) : loop_end;
  if (backward) {
    note.first_position = end - 1;
    note.low = note.loop_start;
    note.high = end;
  } else {
    note.first_position = start;
    note.low = start;
    note.high = note.loop_end;
  }

  // The ideal position, for the seam times only: the player's own overshoot
  // arithmetic may put a seam a sample earlier or later, which the window
  // around each seam covers.
  const double ratio = survey_case.ratio;
  const std::int64_t to_seam = backward ? note.first_position - note.low : note.high - note.first_position;
  // A short loop is played round a few more times.
  const std::int64_t tail = kTailFrames + std::min(2 * (note.loop_end - note.loop_start), kShortLoopFrames);
  note.samples = std::min<std::int64_t>(
      kMaxNoteSamples, static_cast<std::int64_t>(std::ceil(static_cast<double>(to_seam + tail) / ratio)) + 2);
  note.samples = (note.samples + kBlockFrames - 1) / kBlockFrames * kBlockFrames;
  const double period = static_cast<double>(note.loop_end - note.loop_start);
  double position = static_cast<double>(note.first_position);
  double velocity = backward ? -ratio : ratio;
  double low = static_cast<double>(note.low), high = static_cast<double>(note.high);
  for (std::int64_t n = 1; n <= note.samples; ++n) {
    position += velocity;
    bool crossed = false;
    if (velocity > 0 && position >= high) {
      crossed = true;
      if (survey_case.loop_mode == SampleLoopMode::kForward) {
        position -= period;
      } else {
        position = 2 * high - position;
        velocity = -velocity;
      }
    } else if (velocity < 0 && position < low) {
      crossed = true;
      if (survey_case.loop_mode == SampleLoopMode::kForward) {
        position += period;
      } else {
        position = 2 * low - position;
        velocity = -velocity;
      }
    }
    if (crossed) {
      note.seam_samples.push_back(n);
      low = static_cast<double>(note.loop_start);
      high = static_cast<double>(note.loop_end);
    }
  }
  return note;
}

// What the survey measures a loop by, once per sample and zero-crossing
// setting: the frame steps inside the loop, and the largest step between
// neighbours around it and across its seam.
struct LoopSteps {
  std::int64_t loop_start = 0, loop_end = 0;
  double typical = 0.0;  // 99th percentile inside the loop
  double largest = 0.0;  // inside the loop
  double around = 0.0;   // neighbours from loop start - 1 to loop end + 1, and frames either side of the seam
};

LoopSteps MeasureLoop(const Frames& frames, std::int64_t loop_start, std::int64_t loop_end) {
  LoopSteps loop;
  loop.loop_start = loop_start;
  loop.loop_end = loop_end;
  auto step = [&](std::int64_t a, std::int64_t b) { return std::abs(frames.At(a) - frames.At(b)); };
  std::vector<double> steps;
  for (std::int64_t k = loop_start; k + 1 < loop_end; ++k) steps.push_back(step(k + 1, k));
  if (!steps.empty()) {
    loop.largest = *std::max_element(steps.begin(), steps.end());
    const auto rank = static_cast<std::size_t>(std::floor(0.99 * static_cast<double>(steps.size() - 1)));
    std::nth_element(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(rank), steps.end());
    loop.typical = steps[rank];
  }
  loop.around = loop.largest;
  for (std::int64_t k : {loop_start - 2, loop_start - 1, loop_end - 1, loop_end}) {
    loop.around = std::max(loop.around, step(k + 1, k));
  }
  for (std::int64_t a = loop_start - 1; a <= loop_start + 1; ++a) {
    for (std::int64_t b = loop_end - 1; b <= loop_end + 1; ++b) loop.around = std::max(loop.around, step(a, b));
  }
  return loop;
}

// The largest frame step on any path the note's positions can take: between
// neighbours from the lowest to the highest frame it passes, and across the
// seam between frames around the loop start and frames around the loop end.
double LargestPathStep(const Frames& frames, const Note& note, const LoopSteps& loop) {
  double largest = loop.around;
  auto step = [&](std::int64_t k) { return std::abs(frames.At(k + 1) - frames.At(k)); };
  for (std::int64_t k = note.first_position - 1; k < note.loop_start - 1; ++k) largest = std::max(largest, step(k));
  for (std::int64_t k = note.loop_end + 1; k <= note.first_position; ++k) largest = std::max(largest, step(k));
  return largest;
}

// The largest step between the frames the player reads at the seams as they
// lie in the file: going forward it interpolates from the last frame of the
// loop towards the frame at the loop end, then continues from the loop start;
// a bounce turns on the frames at the loop's edges.
double FileSeamStep(const Frames& frames, const Note& note, SampleLoopMode mode) {
  const std::int64_t l = note.loop_start, h = note.loop_end;
  auto step = [&](std::int64_t a, std::int64_t b) { return std::abs(frames.At(a) - frames.At(b)); };
  if (mode == SampleLoopMode::kAlternate) return std::max(step(h - 1, h), step(l, l + 1));
  return std::max({step(h - 1, h), step(h, l), step(h - 1, l)});
}

const float* FrameAddress(const SampleRecord& record, std::int64_t frame) {
  return record.data + static_cast<std::ptrdiff_t>(frame);
}

// One player instance per sample; each note is a record edit, which restarts
// the player with the gate held on.
class SamplePlayerRig {
 public:
  SamplePlayerRig(std::shared_ptr<host::ModuleLibrary> library, const InstrumentSample& sample)
      : m_bank(SampleAllocation::kNoSlack) {
    m_bank.SetMono(0, sample.file.left, sample.settings);
    host::InstanceOptions options;
    options.block_size_frames = kBlockFrames;
    options.deliver_defaults = false;
    options.create_gui = false;
    options.log_capacity = 256;
    m_player = std::make_unique<host::Instance>(std::move(library), options);
    m_player->SetStartFeed(player_pin::kLink, host::PinFeed::Float(m_bank.LinkValue()));
    m_player->SetStartFeed(player_pin::kActive, host::PinFeed::Integer(1));
    m_player->SetStartFeed(player_pin::kGate, host::PinFeed::Float(1.0f));
    m_player->DeliverDefaults();
    m_bank.SetChangeListener([this](int) {
      m_player->SetFloat(m_player->Clock(), player_pin::kLink, m_bank.LinkValue());
    });
  }

  std::vector<float> Play(const SurveyCase& survey_case, const Note& note) {
    SampleRecord& record = m_bank.EditRecordInPlace(0);
    record.start = FrameAddress(record, note.record_start);
    record.end = FrameAddress(record, note.record_end);
    std::uint32_t flags = (record.mode_flags & kPlayModeMask);
    if (survey_case.zero_cross) flags |= 0x100u;
    if (survey_case.loop_mode == SampleLoopMode::kAlternate) flags |= kLoopModeAlternate;
    record.mode_flags = flags;
    const std::uint32_t clock = m_player->Clock();
    const float rate = static_cast<float>((note.backward ? -survey_case.ratio : survey_case.ratio) / 10.0);
    if (survey_case.static_rate) {
      m_player->SetFloat(clock, player_pin::kRate, rate);
    } else {
      m_player->Stream(clock, player_pin::kRate, host::RampSource(clock, rate, rate, 1));
    }
    m_player->SetList(clock, player_pin::kModAccuracy, survey_case.high_accuracy ? 1 : 0);
    m_bank.MarkChanged(0);
    std::vector<float> out;
    out.reserve(static_cast<std::size_t>(note.samples));
    while (static_cast<std::int64_t>(out.size()) < note.samples) {
      m_player->ProcessBlock();
      const float* left = m_player->Buffer(player_pin::kLeft);
      out.insert(out.end(), left, left + kBlockFrames);
    }
    return out;
  }

 private:
  SampleBank m_bank;  // outlives the player that reads it
  std::unique_ptr<host::Instance> m_player;
};

void MeasureNote(const Frames& frames, const Note& note, const LoopSteps& loop, const std::vector<float>& out,
                 double ratio, SeamMeasure& measure) {
  // A few float roundings of slack on the interpolation.
  const double bound = (std::ceil(ratio) + 1.0) * LargestPathStep(frames, note, loop) * (1.0 + 1e-5) + 1e-7;
  for (std::size_t n = 0; n < out.size(); ++n) {
    if (!std::isfinite(out[n])) measure.non_finite = true;
    if (n == 0) continue;
    const double step = std::abs(static_cast<double>(out[n]) - out[n - 1]);
    measure.bound_use = std::max(measure.bound_use, step / bound);
  }
  for (std::int64_t seam : note.seam_samples) {
    ++measure.seams;
    const std::int64_t first = std::max<std::int64_t>(1, seam - kSeamWindow);
    const std::int64_t last = std::min<std::int64_t>(static_cast<std::int64_t>(out.size()) - 1, seam + kSeamWindow);
    for (std::int64_t n = first; n <= last; ++n) {
      const auto i = static_cast<std::size_t>(n);
      measure.seam_step = std::max(measure.seam_step, std::abs(static_cast<double>(out[i]) - out[i - 1]));
    }
  }
}

}  // namespace

std::vector<SurveyCase> SurveyCases() {
  std::vector<SurveyCase> cases;
  for (SampleLoopMode mode : {SampleLoopMode::kForward, SampleLoopMode::kAlternate}) {
    for (double ratio : {0.5, 1.0, 1.5, 2.0}) {
      for (bool high : {false, true}) {
        for (bool zero_cross : {false, true}) cases.push_back({mode, ratio, high, zero_cross, false});
      }
    }
    // A static ratio of 1 plays through the unity copy.
    for (bool zero_cross : {false, true}) cases.push_back({mode, 1.0, false, zero_cross, true});
  }
  return cases;
}

std::string CaseName(const SurveyCase& c) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%s x%.1f %s%s", c.loop_mode == SampleLoopMode::kForward ? "fwd" : "alt",
                c.ratio, c.static_rate ? "static" : c.high_accuracy ? "High" : "Low", c.zero_cross ? " zc" : "");
  return buffer;
}

double SeamMeasure::SeamRatio() const {
  const double scale = survey_case.ratio * typical_step;
  if (scale <= 0.0) return seam_step > 0.0 ? 1e9 : 0.0;
  return seam_step / scale;
}

double SeamMeasure::FileSeamRatio() const {
  if (typical_step <= 0.0) return file_seam_step > 0.0 ? 1e9 : 0.0;
  return file_seam_step / typical_step;
}

double SeamMeasure::BeyondFileRatio() const {
  const double explained = std::max(survey_case.ratio * largest_loop_step, file_seam_step);
  if (explained <= 0.0) return seam_step > 0.0 ? 1e9 : 0.0;
  return seam_step / explained;
}

SurveyResult RunLoopSurvey(const SurveyOptions& options) {
  SurveyResult result;
  result.path = options.path;
  result.cut_at_loop_end = options.cut_at_loop_end;
  std::unique_ptr<InstrumentFile> file;
  try {
    file = OpenInstrumentFile(options.path);
  } catch (const SampleFileError& error) {
    throw ToolError(error.what());
  }
  const std::shared_ptr<host::ModuleLibrary> library = host::ModuleLibrary::Load(
      options.player_library.empty() ? FindModuleLibrary("sample_player") : options.player_library);
  const std::vector<SurveyCase> cases = SurveyCases();
  for (int index = options.shard_index; index < file->SampleCount(); index += options.shard_count) {
    InstrumentSample sample;
    try {
      sample = file->Sample(index);
    } catch (const SampleFileError& error) {
      result.skipped.push_back({index, "", error.what()});
      continue;
    }
    if (!sample.file.loop) continue;
    ++result.looped_samples;
    sample.settings.rate_factor = 1.0f;
    if (options.cut_at_loop_end) {
      const std::int32_t loop_end = sample.file.loop->end_frame;
      sample.file.left.resize(static_cast<std::size_t>(loop_end));
      sample.file.right.clear();
      sample.settings.end_frame = std::min(sample.settings.end_frame.value_or(loop_end), loop_end);
      sample.settings.start_frame = std::min(sample.settings.start_frame, loop_end - 1);
    }
    const Frames frames{sample.file.left};
    SamplePlayerRig rig(library, sample);
    std::optional<LoopSteps> loops[2];  // without and with zero crossings
    for (const SurveyCase& survey_case : cases) {
      SeamMeasure measure;
      measure.sample_index = index;
      measure.sample_name = sample.name;
      measure.survey_case = survey_case;
      for (bool backward : {false, true}) {
        const Note note = PlanNote(frames, sample.settings, survey_case, backward);
        const std::vector<float> out = rig.Play(survey_case, note);
        result.rendered_samples += out.size();
        std::optional<LoopSteps>& loop = loops[survey_case.zero_cross ? 1 : 0];
        if (!loop) loop = MeasureLoop(frames, note.loop_start, note.loop_end);
        MeasureNote(frames, note, *loop, out, survey_case.ratio, measure);
        measure.typical_step = loop->typical;
        measure.largest_loop_step = loop->largest;
        measure.file_seam_step = std::max(measure.file_seam_step, FileSeamStep(frames, note, survey_case.loop_mode));
      }
      result.measures.push_back(measure);
    }
  }
  return result;
}

}  // namespace kestrel::tool
