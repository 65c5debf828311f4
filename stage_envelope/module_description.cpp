/*
 * Supplies the constant description that getModuleProperties passes on for the envelope, including
 * its long help text.
 */
#include "stage_envelope/module_description.h"

namespace kestrel::stage_envelope {

namespace {

// Adjacent literals join into one string, so a line ends only where \n is written. The pieces
// without one, such as that ending in "until ", run on into the next and need their trailing
// space.
constexpr const char kAbout[] =
    "Independent Multi-Stage Envelope Generator with Repeat & One_shot capability\n"
    "Ver:2.2  Kestrel audio modules\n"
    "\n"
    "Each stage has Independent Level/Time and Shape (Contour)\n"
    "This envelope has a variable Sustain stage with stage Repeating capability\n"
    "For a 'one-shot' envelope set:- 'Sustain Stage'=OFF and 'Repeat From Stage'= OFF\n"
    "For an 'All repeating' envelope set:- 'Sustain Stage'= OFF and 'Repeat From Stage'= Start\n"
    "\n"
    "Gate/Trigger: When High (non zero) the Envelope will trigger and repeat if required until "
    "released (Off)\n"
    "Time Scaler: Adjusts all stage times by this ratio - for Keyboard tracking etc\n"
    "Sustain Stage: Sets which stage is 'sustained' (Held) while the Gate is High\n"
    "   OFF: no sustain stage - the envelope will continue to the end\n"
    "Repeat From Stage: If set the envelope will go back to this stage when the 'Sustain Stage' "
    "point is reached\n"
    "   If 'Sustain_Stage' is OFF the envelope will repeat from this stage when the envelope ends\n"
    "ReTrigger/Repeat Mode: ReStart: Uses the Level set in the envelope\n"
    "   PickUp: Uses the Last envelope output level\n"
    "Fast Gate/Osc Mode: Set to ON *Only* if triggering the Envelope at *Audio Rates*\n"
    "   Output stays 'Running' and module uses less CPU\n"
    "Active: Off,On\n"
    "\n"
    "Levels are in the host's shown scale (10 = full scale); times are in seconds or\n"
    "milliseconds as 'Time Mode' selects, before the Time Scaler ratio.\n"
    "\n"
    "Part of the Kestrel modules. Free to use in any patch.";

}  // namespace

// The braced values match the members by position, so their order matters. The extern declaration
// in the header gives this const external linkage; without it the name would be private to this
// file and exports.cpp could not link to it.
const ModuleDescription kModuleDescription = {
    "Kestrel_EnvelopeV2_12",
    "EnvelopeV2_12_Stage_Kestrel2007",
    kAbout,
    true,
    512,
};

}  // namespace kestrel::stage_envelope
