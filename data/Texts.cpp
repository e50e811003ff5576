// SPDX-License-Identifier: MIT
// The screen texts of the demo.
#include "data/Assets.h"

namespace data {

// 23 spaces, the warning, 21 spaces: one full 80-column row.
const char WarningText[] = "                       WARNING : SOME LAMERS *DO* USE DRUGS                     ";

const char ClosingLine1[] = "   The money we WILL win... shall be donated to the fond for cancer and AIDS";
const char ClosingLine2[] = "                       May Uncle Fosk be with you                           ";

const char* const RefusalReasons[4] = {
    " .You don' even have a lousy 386.. Suicide is the only solution !!",
    " .AAAAAHHHHHHHH!!!!!!! EMS has infected your PC.. use the sledgehammer !!",
    " .I Can't find my only friend XMS... I Have to kill myself... :(",
    " .I'm horney... I need some 4meg of mem for my porno pics !!",
};

const char RefusalLine1[] = " You stupid ass !!!!!!! Don't ever do that again !!!... And remember : ";
const char RefusalLine2[] = " If you ever have a sexsual, mental or (to much)money problem..";

// The group's contact lines: all addresses, channels and numbers are fictional.
const char* const ContactLines[4] = {
    " Halfbyte: sadness@example.org, tamlock@example.org, #halfbyte and #drift",
    " On DeltaNet IRC we hang out in #demoscene-nowhere and #lowbits",
    " Halfbyte HQ: The Quiet Attic BBS, +1 555 0142",
    " Distribution: Paper Lantern BBS, +1 555 0187",
};

const char* const CreditsTexts[4] = {
    "Sadness",
    "at GlenRally 3",
    "Tamlock",
    "Couldn't make it",
};

}  // namespace data
