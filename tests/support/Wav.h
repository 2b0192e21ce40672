// Making and measuring WAV sound for player tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// A mono 16-bit sine tone as a complete WAV file.
std::string SineWav(double frequency, double seconds, int rate = 44100, double amplitude = 0.5);

// A WAV header announcing a mono 16-bit stream of unknown length, and the samples to follow it.
std::string StreamingWavHeader(int rate = 44100);
std::string SineSamples(double frequency, double fromSecond, double seconds, int rate = 44100,
                        double amplitude = 0.5);

struct Sound {
  bool ok = false;
  int rate = 0;
  int channels = 0;
  std::vector<float> samples;  // first channel, -1..1
  double Seconds() const { return rate > 0 ? static_cast<double>(samples.size()) / rate : 0; }
  double Rms() const;
  double ZeroCrossingFrequency() const;  // from the sign changes of the first channel
};

// Reads 16-bit integer or 32-bit float WAV; the data runs to the end of the file, whatever
// its header says (a writer may not have finished the header).
Sound ReadWav(const std::string& path);

}  // namespace testsupport
