/*
 * Runs the render command on patches with a known fault in them and checks how it fails. A table
 * pairs each patch text with a fragment of the message it must bring, and one loop writes the text
 * to a file, renders it and checks exit code, streams and output folder. The expected line number
 * isn't written in the table: a "#<" mark in the text stands on the line the error must name, and
 * MarkedLine turns it into a number. The audio, SoundFont and SFZ files that the patches refer to
 * have to be in the folder before the loop starts. A second test covers failures outside the patch
 * text, namely a patch that can't be opened and an output folder that can't be made.
 */
#include <gtest/gtest.h>

#include "kestrel/tool_runner.h"
#include "support/instrument_writer.h"

namespace kestrel::tool::test {
namespace {

// Pieces of patch text the cases share.
const std::string kHeader = "sample_rate = 44100\nblock_size = 64\nduration = 0.2\n";
const std::string kEnvelope = "[[instance]]\nname = \"env\"\nmodule = \"stage_envelope\"\n";
const std::string kPlayer = "[[instance]]\nname = \"player\"\nmodule = \"sample_player\"\n";
// Ends inside the [notes] table, so keys such as midi, midi_channel or rate can be appended as
// they are. It names a pin of "env", so kEnvelope has to be in the same patch.
const std::string kNotes = "[notes]\ngate = \"env.Gate/Trigger\"\n";

// One row of the table: a label printed when a check fails, the patch, and the text its message
// must contain. The row holds no line number, since that is worked out from the mark in the patch.
struct BadPatch {
  const char* what;
  // The mark is harmless to the parser because # starts a TOML comment. For the same reason it has
  // to come last on its line: what follows it there would be ignored.
  std::string text;   // the offending line ends in "#<" unless the error has no line
  // Searched for anywhere in standard error, so it can leave out the file and line, which the loop
  // checks on their own.
  std::string error;  // fragment of the message
};

std::string ManyEnvelopes(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "[[instance]]\nname = \"env" + std::to_string(i) + "\"\nmodule = \"stage_envelope\"\n";
  return text;
}

// A float stereo WAV whose header announces 2^28 frames, with the data left
// as a hole in the file: 2 GB long, nothing on disk.
void WriteHugeSparseWav(const std::string& path) {
  // 2^28 frames of 2 channels with 4 bytes each make 2^31 bytes. The unsigned type is needed, as
  // 2^31 doesn't fit a signed 32-bit number.
  const std::uint32_t data_bytes = 1u << 31;
  std::string header = "RIFF";
  // Appends the lowest bytes of value, lowest byte first as RIFF files want it, whatever the byte
  // order of the machine. For example word(44100, 4) takes 0xAC44 and appends 44 AC 00 00.
  auto word = [&](std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) header += static_cast<char>((value >> (8 * i)) & 0xFF);
  };
  // A RIFF size counts what follows its own field: the 44 bytes of header less the first 8, plus
  // the data.
  word(36 + data_bytes, 4);
  header += "WAVEfmt ";
  // Size of the format block, which is the sum of the six fields below: 2 + 2 + 4 + 4 + 2 + 2.
  word(16, 4);
  word(3, 2);           // IEEE float
  word(2, 2);           // channels
  word(44100, 4);
  // 8 is the size of one frame, 2 channels of 4 bytes; this field, the next one and the sample
  // width have to agree with each other.
  word(44100 * 8, 4);   // bytes per second
  word(8, 2);           // bytes per frame
  word(32, 2);          // bits per sample
  header += "data";
  word(data_bytes, 4);
  WriteFile(path, header);
  // Lengthens the file from its 44 header bytes to 2147483692 bytes. The added part reads as
  // zeros, so the file has the length its header promises without 2 GB being written. ASSERT_EQ
  // can be used here because the function returns void.
  ASSERT_EQ(std::system(("truncate -s " + std::to_string(44ull + data_bytes) + " '" + path + "'").c_str()), 0);
}

// Gives the line of the first "#<", counted from 1, or 0 when the text has no mark and the error
// is expected without a line. "block_size = 0 #<" alone gives 1; kHeader followed by "colour = 3
// #<" has three line breaks before the mark and gives 4. A pin name such as "Sample #" doesn't
// disturb the search, because a quote and not "<" follows its #.
int MarkedLine(const std::string& text) {
  const auto mark = text.find("#<");
  if (mark == std::string::npos) return 0;
  return 1 + static_cast<int>(std::count(text.begin(), text.begin() + mark, '\n'));
}

// Sets up the files the patches refer to, then runs the render command once for each row. A
// relative file name in a patch is expected to be looked up beside the patch, so the files go into
// the folder where patch.toml is written.
TEST(KestrelRenderErrors, BadPatchesFailWithOneLineNamingFileAndLineAndLeaveNoOutput) {
  const std::string folder = FreshFolder("bad");
  // Put in front of file names in the patches, where the example sample serves rows that need
  // audio that loads, such as the loop and raw record cases.
  const std::string samples = ExamplePath("samples/");
  // Has the extension of an audio file but holds plain text, so the failure has to come from the
  // content. The message must give the full path although the patch names only the file.
  const std::string text_file = folder + "/not_audio.wav";
  WriteFile(text_file, "not audio\n");
  // A slot of the 4410-frame example sample with raw record fields on the marked line.
  const auto RawSlot = [&](const std::string& fields) {
    return kHeader + "[[bank.slot]]\nslot = 0\nfile = \"" + samples + "noise_burst.wav\"\nraw = { " + fields + " } #<\n";
  };
  const std::string huge_file = folder + "/huge.wav";
  // Two rows use this file, one as a bank slot and one as a stream. It takes 2^28 x 2 x 4 bytes =
  // 2048 MB, which alone is over the 768 MB one render may load, so the message must give the size
  // rather than a failed read.
  WriteHugeSparseWav(huge_file);
  // A small SoundFont with one sample, one instrument and one preset, chained by index: the
  // preset's generator points to instrument 0 and the instrument's to sample 0. Adding an entry in
  // front of one of these would shift the indexes.
  kestrel::test::SoundFontSpec bank;
  // "Tick" for the sample and "Ticks" for the preset are close on purpose of the hints: preset =
  // "Tick" must suggest 'Ticks', and sample = "Ti" must suggest 'Tick'.
  bank.samples.push_back({"Tick", std::vector<std::int16_t>(64, 100), 8, 40, 44100, 60, 0});
  // The key range ends at 60, so key = 61 is the first key at which the preset plays nothing. In a
  // SoundFont zone the key range comes first and the sample generator last, so the order of the
  // two matters.
  bank.instruments.push_back({"Ticks", {{kestrel::test::KeyRange(0, 60), kestrel::test::Generator(kestrel::test::kGenSampleId, 0)}}});
  bank.presets.push_back({"Ticks", 0, 0, {{kestrel::test::Generator(kestrel::test::kGenInstrument, 0)}}});
  kestrel::test::WriteBytes(folder + "/ticks.sf2", kestrel::test::BuildSoundFont(bank));
  WriteFile(folder + "/gone.sfz", "<group> key=60\n<region> sample=gone.wav\n");
  // Most rows start with kHeader, whose keys must come before the first table or they would belong
  // to that table. The rows for block_size and duration leave it out, since TOML refuses a key
  // given twice. Its duration of 0.2 s makes an event at 0.5 too late and one at 0.1 valid. The
  // rows naming x.wav refer to a file this test doesn't write, so they also pin down an order:
  // keys are checked before files are opened. The row with the 17 MB comment has no mark, as its
  // error concerns the whole file.
  const BadPatch cases[] = {
      {"malformed TOML", kHeader + "[[instance] #<\n", "expected"},
      {"unknown top-level key", kHeader + "colour = 3 #<\n", "unknown key 'colour' in the patch (known: sample_rate"},
      {"a key with a line break", kHeader + "\"two\\nlines\" = 1 #<\n", "unknown key 'two\\nlines' in the patch"},
      {"misspelt top-level key", kHeader + "[[ouptut]] #<\nfrom = \"env.Env.Out\"\n",
       "unknown key 'ouptut' in the patch (did you mean 'output'?)"},
      {"a parser assertion on a comment where a table name starts", kHeader + "[# #<\n", "expected bare key"},
      {"a parser assertion on a closing brace in a list", kHeader + "a = [} #<\n", "could not determine value type"},
      {"an invalid UTF-8 byte", kHeader + "name = \"\xff\" #<\n", "invalid utf-8"},
      {"a non-ASCII letter in a key", kHeader + "fil\xc3\xa7 = 1 #<\n",
       "a non-ASCII character outside quoted text; a patch holds them only inside quoted texts and comments"},
      {"a non-ASCII character after a value", kHeader + "a = 1 \xef\xad\x90 #<\n",
       "a non-ASCII character outside quoted text"},
      {"a non-ASCII character after a line-ending backslash",
       kHeader + "a = \"\"\"x\\\n  \xc3\xa9\"\"\" #<\n", "a non-ASCII character right after a line-ending backslash"},
      {"block size out of range", "block_size = 0 #<\n", "block_size must be 1 to 4096"},
      {"duration of the wrong type", "duration = \"long\" #<\n", "duration must be a number"},
      {"unknown module", kHeader + "[[instance]] #<\nname = \"x\"\nmodule = \"no_such_module\"\n",
       "module 'no_such_module' not found"},
      {"misspelt module", kHeader + "[[instance]] #<\nname = \"x\"\nmodule = \"stage_envelop\"\n",
       "module 'stage_envelop' not found (did you mean 'stage_envelope'?)"},
      {"a system library's name", kHeader + "[[instance]] #<\nname = \"x\"\nmodule = \"libc.so\"\n",
       "module 'libc.so' not found (looked in "},
      {"module given as a path", kHeader + "[[instance]] #<\nname = \"x\"\nmodule = \"./evil.so\"\n",
       "module \"./evil.so\" is a path; a patch names modules by name (stage_envelope, sample_player) unless the "
       "command line allows paths with --allow-module-path"},
      {"instance name with a slash", kHeader + "[[instance]]\nname = \"a/b\" #<\nmodule = \"stage_envelope\"\n",
       "an instance name must not hold '/'"},
      {"instance name of 300 characters",
       kHeader + "[[instance]]\nname = \"" + std::string(300, 'n') + "\" #<\nmodule = \"stage_envelope\"\n",
       "an instance name is longer than 100 bytes"},
      {"second instance of one name", kHeader + kEnvelope + "[[instance]]\nname = \"env\" #<\nmodule = \"stage_envelope\"\n",
       "a second instance named 'env'"},
      {"unknown pin", kHeader + kEnvelope + "pins = { \"Levl 1\" = 1.0 } #<\n",
       "instance 'env' (stage_envelope) has no pin \"Levl 1\" (did you mean 'Level 1'?)"},
      {"pin name in another case", kHeader + kEnvelope + "pins = { \"level 1\" = 1.0 } #<\n",
       "has no pin \"level 1\" (did you mean 'Level 1'?)"},
      {"list item in another case", kHeader + kEnvelope + "pins = { \"Active\" = \"On\" } #<\n",
       "pin \"Active\" has no list item \"On\" (did you mean 'ON'?)"},
      {"unknown list item", kHeader + kEnvelope + "pins = { \"Shape 1\" = \"Wobble\" } #<\n",
       "pin \"Shape 1\" has no list item \"Wobble\" (items: Linear=0, Exp=1, "},
      {"number that is no item value", kHeader + kEnvelope + "pins = { \"Sustain Stage\" = 0 } #<\n",
       "pin \"Sustain Stage\" has no list item with value 0"},
      {"value above the range", kHeader + kEnvelope + "pins = { \"Level 1\" = 10.5 } #<\n",
       "value 10.5 is outside the range -10 to 10 of pin \"Level 1\""},
      {"value below the range", kHeader + kPlayer + "pins = { \"User End %\" = 0 } #<\n",
       "value 0 is outside the range 0.1 to 100 of pin \"User End %\""},
      {"text for a float pin", kHeader + kEnvelope + "pins = { \"Level 1\" = \"loud\" } #<\n",
       "pin \"Level 1\" takes a number, not \"loud\""},
      {"setting an output", kHeader + kEnvelope + "pins = { \"Env.Out\" = 1 } #<\n",
       "pin \"Env.Out\" of 'env' is an output; a pin setting needs an input"},
      {"connection from an unknown instance", kHeader + kEnvelope + "[[connect]]\nfrom = \"lfo.Out\" #<\nto = \"env.Level 1\"\n",
       "unknown instance 'lfo'"},
      {"connection into a list pin", kHeader + kEnvelope + kPlayer +
                                         "[[connect]]\nfrom = \"env.Env.Out\"\nto = \"player.Sample #\" #<\n",
       "cannot connect to pin \"Sample #\": it is a list pin"},
      {"connection from an input", kHeader + kEnvelope + kPlayer +
                                       "[[connect]]\nfrom = \"player.Gate/Trigger\" #<\nto = \"env.Level 1\"\n",
       "pin \"Gate/Trigger\" of 'player' is an input; the start of a connection needs an output"},
      {"connection into an output", kHeader + kEnvelope + kPlayer +
                                        "[[connect]]\nfrom = \"env.Env.Out\"\nto = \"player.Left\" #<\n",
       "is an output; the end of a connection needs an input"},
      {"connection from a GUI pin", kHeader + kEnvelope + kPlayer +
                                        "[[connect]]\nfrom = \"env.Kestrel_Envelope Info>\" #<\nto = \"player.Gate/Trigger\"\n",
       "lives on the GUI side"},
      {"cycle of two instances",
       kHeader + kEnvelope + "[[instance]]\nname = \"env2\"\nmodule = \"stage_envelope\"\n" +
           "[[connect]]\nfrom = \"env.Env.Out\"\nto = \"env2.Level 1\"\n" +
           "[[connect]] #<\nfrom = \"env2.Env.Out\"\nto = \"env.Level 1\"\n",
       "connections form a cycle: env -> env2 -> env"},
      {"instance connected to itself", kHeader + kEnvelope + "[[connect]] #<\nfrom = \"env.Env.Out\"\nto = \"env.Level 1\"\n",
       "instance 'env' is connected to itself (a cycle)"},
      {"input driven twice", kHeader + kEnvelope + "pins = { \"Level 1\" = 1.0 } #<\n" + kPlayer +
                                 "[[connect]]\nfrom = \"player.Left\"\nto = \"env.Level 1\"\n",
       "input env.Level 1 is already driven by a connection from player.Left (line 11); it cannot also take a "
       "setting"},
      {"stream on a set input", kHeader + kEnvelope + "pins = { \"Level 1\" = 1.0 }\n" +
                                    "[[stream]] #<\npin = \"env.Level 1\"\nkind = \"lfo\"\nfrequency = 2\n",
       "input env.Level 1 is already driven by a setting (line 7); it cannot also take a stream"},
      {"event past the end", kHeader + kEnvelope + "[[event]]\nat = 0.5 #<\npin = \"env.Gate/Trigger\"\nvalue = 1\n",
       "lies past the end of the render"},
      {"event on a connected input", kHeader + kEnvelope + kPlayer +
                                         "[[connect]]\nfrom = \"player.Left\"\nto = \"env.Gate/Trigger\"\n" +
                                         "[[event]] #<\nat = 0.1\npin = \"env.Gate/Trigger\"\nvalue = 1\n",
       "is driven by a connection from player.Left; an event cannot set it"},
      {"event with an unknown list item", kHeader + kEnvelope +
                                              "[[event]]\nat = 0.1\npin = \"env.Active\"\nvalue = \"MAYBE\" #<\n",
       "pin \"Active\" has no list item \"MAYBE\""},
      {"pin reference without a pin", kHeader + kEnvelope + "[[event]]\nat = 0.1\npin = \"env\" #<\nvalue = 1\n",
       "pin 'env' must be \"instance.pin name\""},
      {"unknown stream kind", kHeader + kEnvelope + "[[stream]]\npin = \"env.Level 1\"\nkind = \"noise\" #<\n",
       "stream kind must be \"ramp\", \"lfo\" or \"file\""},
      {"ramp outside the range", kHeader + kEnvelope +
                                     "[[stream]] #<\npin = \"env.Level 1\"\nkind = \"ramp\"\nfrom = 0\nto = 20\n",
       "value 20 is outside the range -10 to 10"},
      {"stream into a list pin", kHeader + kEnvelope +
                                     "[[stream]]\npin = \"env.Time Mode\" #<\nkind = \"lfo\"\nfrequency = 2\n",
       "pin \"Time Mode\" is a list pin; streams feed float pins"},
      {"stream from a missing file", kHeader + kEnvelope +
                                         "[[stream]] #<\npin = \"env.Gate/Trigger\"\nkind = \"file\"\nfile = \"gone.wav\"\n",
       folder + "/gone.wav: cannot read as an audio file"},
      {"bank slot from a missing file", kHeader + "[[bank.slot]] #<\nslot = 0\nfile = \"missing.wav\"\n",
       folder + "/missing.wav: cannot read as an audio file"},
      {"bank slot from a file that is no audio", kHeader + "[[bank.slot]] #<\nslot = 0\nfile = \"not_audio.wav\"\n",
       text_file + ": cannot read as an audio file"},
      {"bank sample of 2^28 stereo frames", kHeader + "[[bank.slot]] #<\nslot = 0\nfile = \"huge.wav\"\n",
       huge_file + ": 268435456 frames of 2 channels take 2048 MB; the audio files of one render may take 768 MB in all"},
      {"stream from a file of 2^28 stereo frames",
       kHeader + kEnvelope + "[[stream]] #<\npin = \"env.Gate/Trigger\"\nkind = \"file\"\nfile = \"huge.wav\"\n",
       huge_file + ": 268435456 frames of 2 channels take 2048 MB"},
      {"bank slot outside 0 to 127", kHeader + "[[bank.slot]]\nslot = 128 #<\nfile = \"x.wav\"\n",
       "slot must be 0 to 127"},
      {"bank loop past the data", kHeader + "[[bank.slot]] #<\nslot = 0\nfile = \"" + samples +
                                      "noise_burst.wav\"\nloop_end = 5000\n",
       "does not fit a sample of 4410 frames"},
      {"a preset from an audio file", kHeader + "[[bank.slot]]\nslot = 0\nfile = \"x.wav\"\npreset = \"Flute\" #<\n",
       "preset, key and sample choose from a .sf2 or .sfz file"},
      {"a preset and a sample", kHeader + "[[bank.slot]]\nslot = 0\nfile = \"ticks.sf2\"\npreset = \"Ticks\"\n" +
                                    "sample = \"Tick\" #<\n",
       "give a preset (and key) or a sample, not both"},
      {"a key outside 0 to 127", kHeader + "[[bank.slot]]\nslot = 0\nfile = \"ticks.sf2\"\nkey = 128 #<\n",
       "key must be 0 to 127 or a note name"},
      {"a missing SoundFont", kHeader + "[[bank.slot]] #<\nslot = 0\nfile = \"missing.sf2\"\npreset = \"Ticks\"\n",
       folder + "/missing.sf2: cannot be opened"},
      {"a preset the SoundFont lacks", kHeader + "[[bank.slot]] #<\nslot = 0\nfile = \"ticks.sf2\"\npreset = \"Oboe\"\n",
       folder + "/ticks.sf2: has no preset 'Oboe'"},
      {"a misspelt preset", kHeader + "[[bank.slot]] #<\nslot = 0\nfile = \"ticks.sf2\"\npreset = \"Tick\"\n",
       "has no preset 'Tick' (did you mean 'Ticks'?)"},
      {"a sample named without its suffix", kHeader + "[[bank.slot]] #<\nslot = 0\nfile = \"ticks.sf2\"\n" +
                                                "sample = \"Ti\"\n",
       "has no sample named 'Ti' (did you mean 'Tick'?)"},
      {"a key the preset does not play", kHeader + "[[bank.slot]] #<\nslot = 0\nfile = \"ticks.sf2\"\n" +
                                             "preset = \"Ticks\"\nkey = 61\n",
       "preset 'Ticks' plays nothing at key 61"},
      {"an SFZ naming a missing sample", kHeader + "[[bank.slot]] #<\nslot = 0\nfile = \"gone.sfz\"\nkey = 60\n",
       folder + "/gone.sfz:2: sample 'gone.wav': " + folder + "/gone.wav: cannot read as an audio file"},
      {"bank play mode unknown", kHeader + "[[bank.slot]]\nslot = 0\nfile = \"x.wav\"\nplay_mode = \"Forever\" #<\n",
       "play_mode must be \"End\", \"Loop/Rel\" or \"Osc\""},
      {"unknown raw record field", kHeader + "[[bank.slot]]\nslot = 0\nfile = \"x.wav\"\nraw = { lenght = 0 } #<\n",
       "unknown record field 'lenght' (did you mean 'length'?)"},
      {"raw right offset far outside the sample", RawSlot("right_offset = 1000000"),
       "slot 0: the raw record fields reach outside the sample: right_offset 1000000 points outside the frames held"},
      {"raw length beyond the loaded frames", RawSlot("length = 5000"),
       "length 5000 is beyond the 4410 frames held"},
      {"raw end beyond the loaded frames", RawSlot("end = 9000, length = 4410"),
       "end at frame 9000 lies outside the 4410 frames held"},
      {"raw data moved off the sample", RawSlot("data = 16"),
       "data does not point at the slot's frames"},
      {"bank link into a list pin", kHeader + kPlayer + "[[connect]]\nfrom = \"bank\"\nto = \"player.Active\" #<\n",
       "cannot connect to pin \"Active\": it is a list pin"},
      {"bank link into a float pin that is no link", kHeader + kPlayer +
                                                        "[[connect]]\nfrom = \"bank\"\nto = \"player.Gate/Trigger\" #<\n",
       "pin \"Gate/Trigger\" takes no bank link; the bank connects only to \">Kestrel_Sample Link\""},
      {"a constant on the link pin", kHeader + kPlayer + "pins = { \">Kestrel_Sample Link\" = 1.0 } #<\n",
       "pin \">Kestrel_Sample Link\" carries a sample bank's table; a setting cannot set it (connect from = \"bank\")"},
      {"an envelope driving the link pin", kHeader + kEnvelope + kPlayer +
                                               "[[connect]]\nfrom = \"env.Env.Out\"\nto = \"player.>Kestrel_Sample Link\" #<\n",
       "pin \">Kestrel_Sample Link\" carries a sample bank's table; only from = \"bank\" can drive it"},
      {"an event on the link pin", kHeader + kPlayer + "[[event]] #<\nat = 0.1\npin = \"player.>Kestrel_Sample Link\"\nvalue = 1\n",
       "an event cannot set it"},
      {"a stream on the link pin", kHeader + kPlayer +
                                       "[[stream]] #<\npin = \"player.>Kestrel_Sample Link\"\nkind = \"lfo\"\nfrequency = 2\n",
       "a stream cannot set it"},
      {"output of a list pin", kHeader + kPlayer + "[[output]]\nfrom = \"player.Active\" #<\n",
       "only float pins can be written as audio"},
      {"output with three channels", kHeader + kPlayer +
                                         "[[output]]\nfrom = [\"player.Left\", \"player.Right\", \"player.Left\"] #<\n",
       "an output has one or two channels"},
      {"output name with a slash", kHeader + kPlayer + "[[output]]\nfrom = \"player.Left\"\nname = \"a/x\" #<\n",
       "an output name must not hold '/'"},
      {"output name of 300 characters",
       kHeader + kPlayer + "[[output]]\nfrom = \"player.Left\"\nname = \"" + std::string(300, 'o') + "\" #<\n",
       "an output name is longer than 100 bytes"},
      {"output whose files another file of the render takes", kHeader + kEnvelope +
                                                                    "[[output]] #<\nfrom = \"env.Env.Out\"\nname = \"env_display\"\n",
       "the file env_display.svg would be written twice"},
      {"more instances than a patch holds", kHeader + ManyEnvelopes(1000) + "[[instance]] #<\nname = \"last\"\n",
       "a patch holds at most 1000 instances"},
      {"patch file larger than 16 MB", kHeader + "# " + std::string(17u << 20, 'x') + "\n",
       "is larger than 16 MB; a patch file is a short text"},
      {"note without a notes table", kHeader + "[[note]] #<\nat = 0\nlength = 0.1\npitch = 60\n",
       "a note needs a [notes] table that names the gate inputs to play"},
      {"notes table without a gate", kHeader + kEnvelope + "[notes] #<\nrate = \"env.Level 1\"\n",
       "the notes table needs 'gate'"},
      {"note pitch that names no note", kHeader + kEnvelope + kNotes + "[[note]]\nat = 0\nlength = 0.1\npitch = \"H4\" #<\n",
       "pitch \"H4\" is no note name (C4, F#3, Bb5)"},
      {"note pitch beyond MIDI", kHeader + kEnvelope + kNotes + "[[note]]\nat = 0\nlength = 0.1\npitch = 128 #<\n",
       "pitch 128 is no MIDI note (0 to 127)"},
      {"note pitch that is a ratio without its point", kHeader + kEnvelope + kNotes +
                                                           "[[note]]\nat = 0\nlength = 0.1\npitch = 1 #<\n",
       "pitch 1 would be MIDI note 1, below C0; write a ratio with a decimal point (1.0) or a note name (\"C4\")"},
      {"note pitch ratio of 0", kHeader + kEnvelope + kNotes + "[[note]]\nat = 0\nlength = 0.1\npitch = 0.0 #<\n",
       "a pitch ratio must be above 0"},
      {"note velocity 0", kHeader + kEnvelope + kNotes +
                              "[[note]]\nat = 0\nlength = 0.1\npitch = 60\nvelocity = 0 #<\n",
       "velocity must be 1 to 127"},
      {"note without length", kHeader + kEnvelope + kNotes + "[[note]]\nat = 0\nlength = 0 #<\npitch = 60\n",
       "length must be above 0 seconds"},
      {"notes on an unknown gate pin", kHeader + kEnvelope + "[notes]\ngate = \"env.Gait\" #<\n" +
                                           "[[note]]\nat = 0\nlength = 0.1\npitch = 60\n",
       "has no pin \"Gait\""},
      {"notes rate on a connected input", kHeader + kEnvelope + kPlayer +
                                              "[[connect]]\nfrom = \"env.Env.Out\"\nto = \"player.Playback Rate (ratio)\"\n" +
                                              kNotes + "rate = \"player.Playback Rate (ratio)\" #<\n" +
                                              "[[note]]\nat = 0\nlength = 0.1\npitch = 60\n",
       "is driven by a connection from env.Env.Out; an event cannot set it"},
      {"notes from a missing MIDI file", kHeader + kEnvelope + kNotes + "midi = \"gone.mid\" #<\n",
       folder + "/gone.mid: not a readable MIDI file"},
      {"notes MIDI channel 0", kHeader + kEnvelope + kNotes + "midi_channel = 0 #<\n", "midi_channel must be 1 to 16"},
  };
  // Taken by reference, which matters for the row whose text is 17 MB long.
  for (const BadPatch& c : cases) {
    // The same name for all rows, so each patch replaces the one before, while the audio files
    // beside it stay for the whole loop.
    const std::string patch = folder + "/patch.toml";
    WriteFile(patch, c.text);
    // Shared by all rows and not emptied between them: a file left behind by one row makes the
    // check at the end of the loop fail for the later rows too, so the first label reported is the
    // one to look at.
    const std::string out = folder + "/out";
    const ToolRun run = RunTool({"render", patch, "-o", out});
    EXPECT_EQ(run.exit_code, 1) << c.what;
    // The message belongs on standard error; nothing may reach standard output, not even when the
    // fault shows up late in the patch.
    EXPECT_EQ(run.out, "") << c.what;
    const int line = MarkedLine(c.text);
    const std::string place = "kestrel: " + patch + (line ? ":" + std::to_string(line) + ":" : std::string(":"));
    // rfind with position 0 can match only at the start, so this is a test for a prefix. It holds
    // for faults in other files too: a missing missing.wav is still reported with the patch line
    // that names it first, and the path of the audio file after that.
    EXPECT_EQ(run.err.rfind(place, 0), 0u) << c.what << ": expected " << place << "\n got " << run.err;
    EXPECT_NE(run.err.find(c.error), std::string::npos) << c.what << ": " << run.err;
    // Exactly one line break means one message on one line. This is why the key written
    // "two\nlines" in TOML, which holds a real line break, must be printed with a backslash and an
    // n.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.what << ": " << run.err;
    // The output folder must hold no files after a failure, so nothing may be written there before
    // the patch has been found good.
    EXPECT_TRUE(FilesIn(out).empty()) << c.what;
  }
}

// Three failures that have no line to point to: a patch that doesn't exist, a folder given as the
// patch, and an output folder below a plain file.
TEST(KestrelRenderErrors, UnreadablePatchAndUnwritableFolderFailWithoutOutput) {
  const std::string folder = FreshFolder("unreadable");
  const ToolRun missing = RunTool({"render", folder + "/none.toml", "-o", folder + "/out"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.err, "kestrel: " + folder + "/none.toml: cannot open the patch file\n");
  const ToolRun directory = RunTool({"render", folder, "-o", folder + "/out"});
  EXPECT_EQ(directory.exit_code, 1);
  // Only the start is compared, so the reason given for a folder is free to differ from the one
  // for a missing file.
  EXPECT_EQ(directory.err.rfind("kestrel: " + folder + ": ", 0), 0u) << directory.err;
  // Checks both runs above at once, and has to stay ahead of the next lines, which put a file into
  // this folder.
  EXPECT_TRUE(FilesIn(folder).empty());

  const std::string blocker = folder + "/file";
  WriteFile(blocker, "x");
  // The patch is one of the examples, so the output folder is what stops the run. That folder
  // can't be made because its parent is a plain file, and the message must name this parent and
  // not the folder that was asked for.
  const ToolRun blocked = RunTool({"render", ExamplePath("repeating_envelope.toml"), "-o", blocker + "/out"});
  EXPECT_EQ(blocked.exit_code, 1);
  EXPECT_EQ(blocked.err, "kestrel: " + blocker + ": exists and is not a folder\n");
}

}  // namespace
}  // namespace kestrel::tool::test
