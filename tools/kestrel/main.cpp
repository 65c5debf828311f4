// kestrel: describes module libraries, renders patches through the reference
// host, and synthesises the example samples.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "tools/kestrel/bank_command.h"
#include "tools/kestrel/curves_command.h"
#include "tools/kestrel/info_command.h"
#include "tools/kestrel/interruption.h"
#include "tools/kestrel/loops_command.h"
#include "tools/kestrel/output_files.h"
#include "tools/kestrel/render_command.h"
#include "tools/kestrel/suggestion.h"
#include "tools/kestrel/synth_command.h"
#include "tools/kestrel/tool_error.h"
#include "tools/validate/child_process.h"
#include "tools/validate/validate_run.h"

// Declares the whole command line, parses it, then runs the one subcommand chosen. The parser
// writes into the local variables bound to the options, so they must outlive the parse. The order
// matters: the help text and the check of the first word come before parsing, validate returns
// before signal handling is set up, and the other subcommands run inside one try block. Those end
// with status 0, or with 1 for an error or for survey findings.
int main(int argc, char** argv) {
  CLI::App app{"kestrel: module libraries, patches and example samples"};
  app.name("kestrel");
  app.set_version_flag("--version", "kestrel " KESTREL_VERSION);
  app.footer("Run 'kestrel SUBCOMMAND --help' for the options of one subcommand.");
  // A call without a subcommand is allowed and prints the help further down; two subcommands in
  // one call are refused.
  app.require_subcommand(0, 1);

  std::string library;
  bool as_json = false;
  CLI::App* info = app.add_subcommand("info", "Describe a module library: its module and its pins");
  info->add_option("LIBRARY", library, "a module name (stage_envelope, sample_player) or a path")->required();
  info->add_flag("--json", as_json, "print JSON");

  kestrel::tool::RenderCommandOptions render_options;
  std::string format_name = "float";
  CLI::App* render = app.add_subcommand("render", "Render a patch file to audio files and plots");
  render->add_option("PATCH", render_options.patch_path, "patch file (TOML)")->required();
  render->add_option("-o,--output", render_options.output_folder, "folder for the audio files and plots")->required();
  render->add_option("--format", format_name, "sample format of the audio files: float, pcm16, pcm24")
      ->capture_default_str();
  render->add_flag("--allow-module-path", render_options.allow_module_paths,
                   "let the patch load module libraries by path (runs their code)");
  render->add_option("--from", render_options.from_seconds, "plots and spectrograms start here (seconds)");
  render->add_option("--to", render_options.to_seconds, "plots and spectrograms end here (seconds)");
  render->add_option("--midi", render_options.midi_path,
                     "play the notes of this MIDI file on the inputs the patch's [notes] table names");

  kestrel::tool::BankCommandOptions bank_options;
  // Lies outside the accepted range, so -1 means that no --key was given and key 0 stays a real
  // choice.
  int bank_key = -1;
  CLI::App* bank = app.add_subcommand("bank", "List an instrument file (SoundFont 2, SFZ), or show the sample a selection takes");
  bank->add_option("FILE", bank_options.path, "a .sf2 or .sfz file")->required();
  bank->add_flag("--json", bank_options.as_json, "print JSON");
  bank->add_option("--preset", bank_options.selection.preset, "a SoundFont preset by name or as bank:program");
  bank->add_option("--key", bank_key, "the key (0 to 127) whose sample to show; 60 when only a preset is given")->check(CLI::Range(0, 127));
  bank->add_option("--sample", bank_options.selection.sample, "a sample (SFZ: a region's sample) by name");

  kestrel::tool::LoopsCommandOptions loops_options;
  // One shard that holds everything, since index % 1 == 0 is true of every sample.
  std::string shard = "0/1";
  CLI::App* loops = app.add_subcommand("loops", "Play every looped sample of an instrument file across its loop seams");
  loops->add_option("FILE", loops_options.survey.path, "a .sf2 or .sfz file")->required();
  loops->add_option("--shard", shard, "survey samples i, i + n, i + 2n, ... only (i/n)")->capture_default_str();
  loops->add_option("--svg", loops_options.svg_path, "write the seam histogram to this SVG file");
  loops->add_option("--worst", loops_options.worst_count, "how many worst cases to name")->capture_default_str();
  loops->add_flag("--cut-at-loop-end", loops_options.survey.cut_at_loop_end,
                  "end each sample at its loop end, so that every seam is at the last frame of the data");
  loops->add_flag("--json", loops_options.as_json, "print every case as JSON");

  std::string synth_folder = "examples/samples";
  CLI::App* synth = app.add_subcommand("synth", "Write the example samples, synthesised by our own code");
  synth->add_option("-o,--output", synth_folder, "folder for the samples")->capture_default_str();

  std::string curves_folder = ".";
  CLI::App* curves = app.add_subcommand("curves", "Draw the envelope's 14 curve shapes, named, into curves.svg");
  curves->add_option("-o,--output", curves_folder, "folder for curves.svg")->capture_default_str();

  CLI::App* validate = app.add_subcommand("validate", "Check module libraries against the host's rules (--help for more)");
  // Arguments that CLI11 does not know are kept for ValidateMain instead of being refused, and
  // clearing the help flag lets --help through to it as well.
  validate->prefix_command();
  validate->set_help_flag();

  CLI::App* help = app.add_subcommand("help", "Print this help");

  // Taken before parsing: afterwards help() describes the subcommand that was chosen.
  const std::string usage = app.help();
  // A first word that names no subcommand, such as "loop", is answered here with a suggestion,
  // before the parser sees it. Words with a leading dash are options and go to the parser.
  if (argc > 1 && argv[1][0] != '-') {
    std::vector<std::string> names;
    // The empty filter returns every subcommand declared above, so this must follow the
    // declarations; the call without an argument after parsing returns only the chosen ones.
    for (const CLI::App* subcommand : app.get_subcommands({})) names.push_back(subcommand->get_name());
    if (std::find(names.begin(), names.end(), argv[1]) == names.end()) {
      std::cerr << "kestrel: unknown subcommand '" << argv[1] << "'" << kestrel::tool::DidYouMean(argv[1], names)
                << "; 'kestrel help' lists them\n";
      return 1;
    }
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // --help and --version also arrive as a ParseError; exit prints their text and returns 0 for
    // them, and a nonzero status for real errors.
    return app.exit(error);
  }
  if (app.get_subcommands().empty() || *help) {
    std::cout << usage;
    return 0;
  }

  if (*validate) {
    // Runs ahead of CatchTerminationSignals and outside the try block, so neither the signal
    // handling nor the error messages below apply to validate.
    const std::string self = kestrel::validate::OwnExecutablePath();
    return kestrel::validate::ValidateMain(validate->remaining(), {self, "validate"}, self + " validate");
  }

  kestrel::tool::CatchTerminationSignals();
  try {
    if (*info) {
      std::cout << kestrel::tool::DescribeModuleLibrary(library, as_json);
    } else if (*render) {
      render_options.format = kestrel::tool::SampleFormatFromName(format_name);
      const kestrel::tool::RenderCommandResult result = kestrel::tool::RunRenderCommand(render_options);
      for (const std::string& path : result.paths) std::cout << path << "\n";
      // Pushes the paths out before the warnings, so that the order holds where both streams share
      // a terminal.
      std::cout.flush();
      for (const std::string& warning : result.warnings) std::cerr << "kestrel: " << warning << "\n";
    } else if (*curves) {
      for (const std::string& path : kestrel::tool::WriteCurvesPicture(curves_folder)) std::cout << path << "\n";
    } else if (*bank) {
      if (bank_key >= 0) bank_options.selection.key = bank_key;
      std::cout << kestrel::tool::RunBankCommand(bank_options);
    } else if (*loops) {
      // Comes before the survey, so a malformed shard is refused before any sample is played.
      kestrel::tool::ParseShard(shard, loops_options.survey);
      int findings = 0;
      std::cout << kestrel::tool::RunLoopsCommand(loops_options, findings);
      // The report is already printed by now. Skipped samples are not findings, so they alone
      // leave the status at 0.
      if (findings > 0) return 1;
    } else if (*synth) {
      for (const std::string& path : kestrel::tool::SynthesizeExampleSamples(synth_folder)) std::cout << path << "\n";
    }
  } catch (const kestrel::tool::Interrupted& interrupted) {
    // Handlers are tried in order, so this one has to stay ahead of the general one; behind it, an
    // Interrupted derived from std::exception would end as an ordinary error with status 1 and
    // never reach EndBySignal.
    std::cerr << "kestrel: " << interrupted.what() << "\n";
    kestrel::tool::EndBySignal(interrupted.Signal());
  } catch (const std::exception& error) {
    std::cerr << "kestrel: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
