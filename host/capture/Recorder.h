// SPDX-License-Identifier: MIT
// The recording of a run: frames.tsv (one row per scan-out), events.tsv (the event log),
// audio.wav (the whole run's sound) and PNG images of chosen frames.
#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pc/Vga.h"

namespace host {

class Recorder {
 public:
  // Makes a new file of the recording by its name, open for writing: the descriptor, or -1
  // with errno.
  using Create = std::function<int(const std::string& name)>;
  // Files made in a folder by their names, replacing those there (the tools' recordings).
  static Create InFolder(const std::string& dir);
  // Makes the three files through create; throws std::runtime_error if it can't, naming the
  // files as in shownDir (the folder they are to be put in). pngFrames: the frames also
  // written as PNG images (all of them with pngAll); pngScenes: those counted from a scene's
  // first frame, each as frame-SCENE+NNNNNN.png.
  Recorder(Create create, const std::string& shownDir, std::set<uint32_t> pngFrames, bool pngAll = false,
           std::set<std::pair<std::string, uint32_t>> pngScenes = {});
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  void Frame(const pc::ScanOut& frame);  // throws std::runtime_error if an image can't be written
  void Audio(const int16_t* stereo, size_t frames);
  void Event(pc::Time t, uint32_t frame, std::string_view event, std::string_view detail);
  // Completes the WAV header and closes the files; returns what could not be written (""
  // when everything was).
  std::string Finish();
  // The names of the scene-counted images not written (their scene began before the
  // recording, or the run ended first).
  std::vector<std::string> ScenePngsMissed() const;
  // frame-SCENE+NNNNNN.png
  static std::string ScenePngName(const std::string& scene, uint32_t n);

 private:
  void Wrote(bool ok);  // notes the reason of the first write that failed
  Create create_;
  std::string shownDir_;
  std::set<uint32_t> pngFrames_;
  bool pngAll_ = false;
  std::set<std::pair<std::string, uint32_t>> pngScenes_;
  std::multimap<uint32_t, std::string> sceneFrames_;  // frame number: a scene-counted image's name
  std::set<std::string> sceneWritten_;
  std::FILE* frames_ = nullptr;
  std::FILE* events_ = nullptr;
  std::FILE* audio_ = nullptr;
  uint64_t audioFrames_ = 0;
  std::vector<uint8_t> audioBytes_;
  int writeError_ = 0;       // errno of the first write that failed
  uint64_t crcPicture_ = 0;  // the picture whose CRC crc_ is
  uint32_t crc_ = 0;
};

}  // namespace host
