// kestrel: describes module libraries, renders patches through the reference
// host, and synthesises the example samples.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>

#include "tools/kestrel/curves_command.h"
#include "tools/kestrel/info_command.h"
#include "tools/kestrel/output_files.h"
#include "tools/kestrel/render_command.h"
#include "tools/kestrel/synth_command.h"
#include "tools/kestrel/tool_error.h"

int main(int argc, char** argv) {
  CLI::App app{"kestrel: module libraries, patches and example samples"};
  app.require_subcommand(1);

  std::string library;
  bool as_json = false;
  CLI::App* info = app.add_subcommand("info", "Describe a module library: its module and its pins");
  info->add_option("LIBRARY", library, "a path, or a module name (stage_envelope, sample_player)")->required();
  info->add_flag("--json", as_json, "print JSON");

  kestrel::tool::RenderCommandOptions render_options;
  std::string format_name = "float";
  CLI::App* render = app.add_subcommand("render", "Render a patch file to audio files and plots");
  render->add_option("PATCH", render_options.patch_path, "patch file (TOML)")->required();
  render->add_option("-o,--output", render_options.output_folder, "folder for the audio files and plots")->required();
  render->add_option("--format", format_name, "sample format of the audio files: float, pcm16, pcm24")
      ->capture_default_str();

  std::string synth_folder = "examples/samples";
  CLI::App* synth = app.add_subcommand("synth", "Write the example samples, synthesised by our own code");
  synth->add_option("-o,--output", synth_folder, "folder for the samples")->capture_default_str();

  std::string curves_folder = ".";
  CLI::App* curves = app.add_subcommand("curves", "Draw the envelope's 14 curve shapes, named, into curves.svg");
  curves->add_option("-o,--output", curves_folder, "folder for curves.svg")->capture_default_str();

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    return app.exit(error);
  }

  try {
    if (*info) {
      std::cout << kestrel::tool::DescribeModuleLibrary(library, as_json);
    } else if (*render) {
      render_options.format = kestrel::tool::SampleFormatFromName(format_name);
      for (const std::string& path : kestrel::tool::RunRenderCommand(render_options)) std::cout << path << "\n";
    } else if (*curves) {
      for (const std::string& path : kestrel::tool::WriteCurvesPicture(curves_folder)) std::cout << path << "\n";
    } else if (*synth) {
      for (const std::string& path : kestrel::tool::SynthesizeExampleSamples(synth_folder)) std::cout << path << "\n";
    }
  } catch (const kestrel::tool::ToolError& error) {
    std::cerr << "kestrel: " << error.what() << "\n";
    return 1;
  } catch (const std::exception& error) {
    std::cerr << "kestrel: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
