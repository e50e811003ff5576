// SPDX-License-Identifier: MIT
// The main sequence, from the machine check to the closing lines.
#include "control/MainSequence.h"

#include <algorithm>

#include "control/SystemCheck.h"
#include "data/Assets.h"
#include "music/Module.h"
#include "scenes/Scenes.h"
#include "video/Palette.h"
#include "xmem/Flat.h"

namespace demo {
namespace {

constexpr int kWarningRetraces = 151;
constexpr uint8_t kWhiteOnRed = 0x4F, kWhiteOnBlack = 0x0F, kLightGrey = 0x07;

// The run-time error numbers of the language library.
constexpr int kErrorDiskRead = 100;
constexpr int kErrorHeapOverflow = 203;

struct SceneEntry {
  const char* name;
  void (*run)(Demo&);  // nullptr: the scene is not there yet and is skipped
};

// The scene table. An Esc press ends only the scene that sees it.
const SceneEntry kScenes[] = {
    {"letter", LetterScene},
    {"title", TitleScene},
    {"landscape", LandscapeScene},
    {"picture", PictureScene},
    {"spotlight", SpotlightScene},
    {"credits", CreditsScene},
    {"melt1",
     [](Demo& d) {
       MeltStart(d);
       MeltScene(d, 1);
     }},
    {"melt2", [](Demo& d) { MeltScene(d, 2); }},
    {"melt3", [](Demo& d) { MeltScene(d, 3); }},
};

void WriteLine(Demo& d, const char* text, uint8_t attribute) {
  d.pc.bios.WriteText(text, attribute);
  d.pc.bios.WriteText("\r\n", attribute);
}

}  // namespace

std::vector<const char*> SceneNames() {
  std::vector<const char*> names;
  for (const SceneEntry& scene : kScenes) names.push_back(scene.name);
  return names;
}

void ObtainBuffer(Demo& d, uint16_t& segment, uint32_t bytes) {
  const auto block = d.pc.heap.Allocate(bytes);
  if (!block) d.pc.dos.RunError(kErrorHeapOverflow);
  segment = *block;
}

void LoadModuleFile(Demo& d) {
  pc::Dos& dos = d.pc.dos;
  uint16_t handle = 0, read = 0;
  if (uint16_t error = dos.Open(kSongFile, &handle)) dos.RunError(error);
  if (uint16_t error = dos.Read(handle, pc::Linear(d.Buffers.ModuleImage, 0), kModuleBytes, &read))
    dos.RunError(error);
  if (read < kModuleBytes) dos.RunError(kErrorDiskRead);
  if (uint16_t error = dos.Close(handle)) dos.RunError(error);
}

void MainSequence(Demo& d) {
  pc::Machine& pc = d.pc;
  BufferTable& b = d.Buffers;
  // The console: any graphics mode left behind by a previous program goes back to text.
  const uint8_t mode = pc.bios.VideoMode();
  if (mode > 3 && mode != 7) pc.bios.SetMode(3);

  // 1-2: the check.
  d.AuthorsCaptionOn = true;
  d.PresentsCaptionOn = false;
  const uint8_t fit = SystemCheck(d, kMinimumXmsKB);
  d.SceneDone = 0;
  if (fit != 0) RefusalScreen(d, fit);

  // 3: the sound card menu (its answer is not looked at).
  pc.sound.SoundSetupMenu();

  // 4-6: the warning line, 151 retraces, the fade.
  pc.bios.SetMode(3);
  WriteLine(d, data::WarningText, kWhiteOnRed);
  for (d.StepCounter = 0; d.StepCounter <= kWarningRetraces - 1; ++d.StepCounter) WaitRetrace(d);
  FadeToBlack(d);

  // 7-8: buffers 1 to 9, the music file.
  ObtainBuffer(d, b.RowOffset, 402);
  ObtainBuffer(d, b.YBuffer, 321);
  ObtainBuffer(d, b.PlasmaSine, 256);
  ObtainBuffer(d, b.ShadeCurve, 1536);
  ObtainBuffer(d, b.JitterTable, 512);
  ObtainBuffer(d, b.LightMap, 65536);
  ObtainBuffer(d, b.ProjX, 1602);
  ObtainBuffer(d, b.ProjY, 1602);
  ObtainBuffer(d, b.ModuleImage, kModuleBytes);
  LoadModuleFile(d);

  // 9-11: the sound system starts and the music plays from here on.
  pc.sound.SoundInit();
  const pc::FarPtr module = PrepareModule(d, {b.ModuleImage, 0}, pc::sound::SoundKit::PlayerDescriptor);
  pc.sound.SoundPlay(module, 0);

  // 12: starting the music changes the flat-access register; its base must be 0 again.
  pc.cpu.LoadSegment(kFlatSeg, 0);
  d.GreyRampActive = true;

  // 14-15: buffers 10 and 11, mode 13h with a black DAC.
  ObtainBuffer(d, b.ObjectTexture, 16384);
  ObtainBuffer(d, b.BackBuffer, 65536);
  pc.bios.SetMode(0x13);
  std::fill(std::begin(d.WorkPalette), std::end(d.WorkPalette), 0);
  d.WorkPalette[3 * 15] = d.WorkPalette[3 * 15 + 1] = d.WorkPalette[3 * 15 + 2] = 63;
  pc.Out8(0x3C8, 0);
  for (int i = 0; i < 768; ++i) pc.Out8(0x3C9, 0);

  // 16: the scenes.
  for (const SceneEntry& scene : kScenes) {
    if (!scene.run) continue;
    d.SceneBegin(scene.name);
    scene.run(d);
    d.SceneEnd(scene.name);
  }

  // 17-19: the music stops, the module is released, the sound system closes.
  pc.sound.SoundStop(module);
  ReleaseModule(d, module);
  pc.sound.SoundClose();

  // 20: buffers 10, 11 and 9 go back.
  pc.heap.Free(b.ObjectTexture);
  pc.heap.Free(b.BackBuffer);
  pc.heap.Free(b.ModuleImage);

  // 21-22: the closing lines.
  pc.bios.SetMode(3);
  WriteLine(d, data::ClosingLine1, kWhiteOnBlack);
  WriteLine(d, data::ClosingLine2, kWhiteOnBlack);
  (void)kLightGrey;  // the text colour goes back to light grey for whatever runs next
  pc.dos.Terminate(0);
}

}  // namespace demo
