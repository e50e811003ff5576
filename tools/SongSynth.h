// SPDX-License-Identifier: MIT
// The instruments of the song, synthesised: drums from noise and swept sines, the bass,
// the chord pads, the lead and the square from sums of harmonics. Every pitched sample
// holds whole cycles in its loop, so it loops without a seam; its pitch is set so that
// the note named below plays the pitch it says.
#pragma once
#include "tools/ModuleWriter.h"

namespace song {

// The rate at which the player reads a sample for a note (octave * 16 + semitone), on a
// four-channel module.
double PlaybackRate(int note);

tools::Instrument Kick();      // played at C-2
tools::Instrument Snare();     // played at C-3
tools::Instrument HiHat();     // played at C-3
tools::Instrument Bass();      // C-2 sounds C2 (65.4 Hz)
tools::Instrument PadMajor();  // a major triad; C-2 sounds C3 E3 G3
tools::Instrument PadMinor();  // a minor triad; C-2 sounds C3 Eb3 G3
tools::Instrument Lead();      // C-3 sounds C5
tools::Instrument Square();    // a quarter pulse; C-2 sounds C4

}  // namespace song
