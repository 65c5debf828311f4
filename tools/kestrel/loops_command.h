#pragma once
// kestrel loops: the loop-seam survey of an instrument file as a table, JSON
// and a histogram picture.
#include <string>

#include "tools/kestrel/loop_survey.h"

namespace kestrel::tool {

struct LoopsCommandOptions {
  SurveyOptions survey;
  bool as_json = false;
  std::string svg_path;  // empty: no picture
  int worst_count = 10;
};

// The report; `findings` receives the number of cases that are findings.
std::string RunLoopsCommand(const LoopsCommandOptions& options, int& findings);

// "i/n" with 0 <= i < n; throws ToolError otherwise.
void ParseShard(const std::string& text, SurveyOptions& options);

}  // namespace kestrel::tool
