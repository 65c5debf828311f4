#pragma once
// The loop-seam survey: every looped sample of an instrument file played by
// the sample player through the reference host, across its loop seams, in
// every loop mode, ratio, accuracy and zero-crossing setting, with the
// output's steps at the seams measured against the sample's own steps.
#include <cstdint>
#include <string>
#include <vector>

#include "host/sample_bank.h"

namespace kestrel::tool {

struct SurveyCase {
  SampleLoopMode loop_mode = SampleLoopMode::kForward;
  double ratio = 1.0;
  bool high_accuracy = false;
  bool zero_cross = false;
  // The ratio set once instead of streaming (accuracy then plays no part).
  bool static_rate = false;
};

// The cases every sample is played in.
std::vector<SurveyCase> SurveyCases();
std::string CaseName(const SurveyCase& survey_case);

// One case of one sample. Each case plays two short notes: one forward from
// just before the loop end across it, one backward from just after the loop
// start across it, so both seams of the loop are crossed whatever its length.
struct SeamMeasure {
  int sample_index = 0;
  std::string sample_name;
  SurveyCase survey_case;
  int seams = 0;                 // seam crossings measured
  double seam_step = 0.0;        // largest |y[n+1] - y[n]| of the output near a seam
  double typical_step = 0.0;     // 99th percentile of |x[k+1] - x[k]| inside the loop
  double largest_loop_step = 0.0;  // the largest of those steps
  // The largest step between the frames read at the seams (the last frames before the loop end, the frame at it, the loop start):
  // the jump the loop points themselves make.
  double file_seam_step = 0.0;
  // The largest output step anywhere in the notes over the largest step that
  // linear interpolation between the frames the note passes can give.
  double bound_use = 0.0;
  bool non_finite = false;       // a NaN or infinity in the output

  // The seam step in units of the ratio times the typical step: about 1 for
  // a seamless loop, large where the seam clicks.
  double SeamRatio() const;
  double FileSeamRatio() const;
  // The seam step over the largest step the file explains: the loop's own
  // largest step at this ratio, or the jump its seam frames make. Above 1.5
  // the seam moves more than anything in the loop or its points.
  double BeyondFileRatio() const;
  // The player's fault, not the file's: a NaN or infinity, or a step beyond
  // what any interpolation between the frames the notes pass could give.
  bool IsFinding() const { return non_finite || bound_use > 1.0; }
};

struct SurveySkip {
  int sample_index;
  std::string sample_name;
  std::string reason;
};

struct SurveyResult {
  std::string path;
  bool cut_at_loop_end = false;
  int looped_samples = 0;
  std::vector<SeamMeasure> measures;
  std::vector<SurveySkip> skipped;  // samples whose file data cannot be played (the file's fault)
  std::uint64_t rendered_samples = 0;
};

struct SurveyOptions {
  std::string path;
  int shard_index = 0;
  int shard_count = 1;
  // The sample_player library; empty: looked up as the tool looks up modules.
  std::string player_library;
  // Ends every sample's data at its loop end, so that each seam lies at the
  // last frame the bank holds and a read past it leaves the sample.
  bool cut_at_loop_end = false;
};

// Plays every looped sample of the file whose index falls in the shard
// (index % shard_count == shard_index). Throws ToolError for a file it cannot
// read at all.
SurveyResult RunLoopSurvey(const SurveyOptions& options);

}  // namespace kestrel::tool
