// Synthesises the shell's menu music: three short looping tunes made of a
// few oscillator voices (square lead, triangle bass, sine arpeggio) with
// note envelopes and a small noise-and-sweep drum kit, written as 22050 Hz
// 16-bit stereo PCM WAV files into the disc's music folder.
//
//   make_music <folder>      writes tz98bump2.wav, tz98bump3.wav, tz98bump6.wav
//
// The output is the same on every run and every machine: no clock, no
// unseeded randomness.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 22050;

enum class Wave { kSquare, kTriangle, kSine };

// A note: MIDI pitch (0 for a rest) and length in beats.
struct Note {
  int pitch;
  double beats;
};

// "C4 Eb4:0.5 -:2 ..." : a name with its octave, an optional length in
// beats after a colon (one beat without), "-" for a rest.
std::vector<Note> Score(const std::string& text) {
  static const int kSteps[] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
  std::vector<Note> notes;
  std::istringstream in(text);
  std::string token;
  while (in >> token) {
    Note n{0, 1.0};
    size_t colon = token.find(':');
    if (colon != std::string::npos) n.beats = std::stod(token.substr(colon + 1));
    std::string name = token.substr(0, colon);
    if (name != "-") {
      int pitch = kSteps[name[0] - 'A'];
      size_t at = 1;
      if (name[at] == '#') ++pitch, ++at;
      if (name[at] == 'b') --pitch, ++at;
      n.pitch = pitch + 12 * (std::stoi(name.substr(at)) + 1);
    }
    notes.push_back(n);
  }
  return notes;
}

struct Voice {
  Wave wave;
  double level;   // peak amplitude before the final scaling
  double pan;     // -1 left .. 1 right
  double attack, decay, sustain, release;  // seconds, seconds, level, seconds
  double gate;    // part of each note that is held before the release
  std::string score;
};

struct Tune {
  const char* file;
  double bpm;
  std::vector<Voice> voices;
  // One character a sixteenth: k kick, s snare, h hat, '.' nothing; repeated.
  std::string drums;
  double drumLevel;
};

class Mix {
 public:
  explicit Mix(size_t frames) : left_(frames, 0.0), right_(frames, 0.0) {}

  void Add(size_t frame, double value, double pan) {
    if (frame >= left_.size()) return;
    // Constant power: the centre is 3 dB down on each side.
    double angle = (pan + 1.0) * std::numbers::pi / 4.0;
    left_[frame] += value * std::cos(angle);
    right_[frame] += value * std::sin(angle);
  }

  // 16-bit samples scaled so that the loudest is at `peak` of full scale.
  std::vector<int16_t> Samples(double peak) const {
    double loudest = 1e-9;
    for (size_t i = 0; i < left_.size(); ++i) loudest = std::max({loudest, std::abs(left_[i]), std::abs(right_[i])});
    double scale = peak * 32767.0 / loudest;
    std::vector<int16_t> out(left_.size() * 2);
    for (size_t i = 0; i < left_.size(); ++i) {
      out[2 * i] = static_cast<int16_t>(std::lround(left_[i] * scale));
      out[2 * i + 1] = static_cast<int16_t>(std::lround(right_[i] * scale));
    }
    return out;
  }

 private:
  std::vector<double> left_, right_;
};

double Oscillator(Wave wave, double phase) {  // phase in cycles, 0..1
  switch (wave) {
    case Wave::kSquare: return phase < 0.5 ? 0.6 : -0.6;  // a square is loud: tamed
    case Wave::kTriangle: return phase < 0.5 ? 4.0 * phase - 1.0 : 3.0 - 4.0 * phase;
    case Wave::kSine: return std::sin(2.0 * std::numbers::pi * phase);
  }
  return 0.0;
}

// Attack, decay to the sustain level while the note is held, then release.
double Envelope(const Voice& v, double t, double held) {
  double level;
  if (t < v.attack) {
    level = t / v.attack;
  } else if (t < v.attack + v.decay) {
    level = 1.0 - (1.0 - v.sustain) * (t - v.attack) / v.decay;
  } else {
    level = v.sustain;
  }
  if (t > held) level *= std::max(0.0, 1.0 - (t - held) / v.release);
  return level;
}

void RenderVoice(const Voice& v, double secondsPerBeat, Mix* mix) {
  double start = 0.0;
  for (const Note& n : Score(v.score)) {
    double length = n.beats * secondsPerBeat;
    if (n.pitch != 0) {
      double frequency = 440.0 * std::pow(2.0, (n.pitch - 69) / 12.0);
      double held = length * v.gate;
      size_t first = static_cast<size_t>(start * kRate);
      size_t count = static_cast<size_t>((held + v.release) * kRate);
      for (size_t i = 0; i < count; ++i) {
        double t = double(i) / kRate;
        double phase = std::fmod(t * frequency, 1.0);
        mix->Add(first + i, v.level * Envelope(v, t, held) * Oscillator(v.wave, phase), v.pan);
      }
    }
    start += length;
  }
}

void RenderDrums(const Tune& tune, double secondsPerBeat, size_t frames, Mix* mix) {
  if (tune.drums.empty()) return;
  uint32_t noise = 0x12345678;  // a fixed seed: the same noise every run
  auto next = [&noise] {
    noise = noise * 1664525u + 1013904223u;
    return double(noise >> 8) / double(1u << 23) - 1.0;
  };
  const double step = secondsPerBeat / 4.0;
  for (size_t s = 0; s * step * kRate < frames; ++s) {
    char hit = tune.drums[s % tune.drums.size()];
    size_t first = static_cast<size_t>(s * step * kRate);
    size_t count = static_cast<size_t>(0.25 * kRate);
    for (size_t i = 0; i < count; ++i) {
      double t = double(i) / kRate;
      double value = 0.0;
      if (hit == 'k') {
        // A sine falling from 120 to 45 Hz, quickly fading.
        double f = 45.0 + 75.0 * std::exp(-t * 30.0);
        value = std::sin(2.0 * std::numbers::pi * f * t) * std::exp(-t * 14.0);
      } else if (hit == 's') {
        value = (0.7 * next() + 0.3 * std::sin(2.0 * std::numbers::pi * 185.0 * t)) * std::exp(-t * 22.0) * 0.7;
      } else if (hit == 'h') {
        value = next() * std::exp(-t * 90.0) * 0.25;
      } else {
        break;
      }
      mix->Add(first + i, tune.drumLevel * value, hit == 'h' ? 0.3 : 0.0);
    }
  }
}

double ScoreBeats(const std::string& score) {
  double beats = 0.0;
  for (const Note& n : Score(score)) beats += n.beats;
  return beats;
}

std::vector<int16_t> Render(const Tune& tune) {
  const double secondsPerBeat = 60.0 / tune.bpm;
  double beats = 0.0;
  for (const Voice& v : tune.voices) beats = std::max(beats, ScoreBeats(v.score));
  size_t frames = static_cast<size_t>(beats * secondsPerBeat * kRate);
  Mix mix(frames);
  for (const Voice& v : tune.voices) RenderVoice(v, secondsPerBeat, &mix);
  RenderDrums(tune, secondsPerBeat, frames, &mix);
  return mix.Samples(0.8);
}

void Put16(std::string* out, uint16_t v) {
  out->push_back(static_cast<char>(v & 0xFF));
  out->push_back(static_cast<char>(v >> 8));
}

void Put32(std::string* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

bool WriteWav(const std::string& path, const std::vector<int16_t>& samples) {
  const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
  std::string header = "RIFF";
  Put32(&header, 36 + dataBytes);
  header += "WAVEfmt ";
  Put32(&header, 16);
  Put16(&header, 1);  // PCM
  Put16(&header, 2);
  Put32(&header, kRate);
  Put32(&header, kRate * 4);
  Put16(&header, 4);
  Put16(&header, 16);
  header += "data";
  Put32(&header, dataBytes);
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  bool ok = std::fwrite(header.data(), 1, header.size(), file) == header.size();
  for (int16_t s : samples) {
    // Little-endian whatever the host.
    unsigned char bytes[2] = {static_cast<unsigned char>(s & 0xFF), static_cast<unsigned char>((s >> 8) & 0xFF)};
    ok = ok && std::fwrite(bytes, 1, 2, file) == 2;
  }
  return std::fclose(file) == 0 && ok;
}

// Lead, bass and arpeggio of each tune; four bars of four beats.
const Voice kLead{Wave::kSquare, 0.30, -0.35, 0.01, 0.08, 0.55, 0.08, 0.85, ""};
const Voice kBass{Wave::kTriangle, 0.55, 0.0, 0.005, 0.05, 0.8, 0.05, 0.9, ""};
const Voice kArp{Wave::kSine, 0.18, 0.45, 0.005, 0.06, 0.3, 0.05, 0.6, ""};

Voice With(Voice v, const char* score) {
  v.score = score;
  return v;
}

std::vector<Tune> Tunes() {
  return {
      // The main menu: C minor, driving.
      {"tz98bump3.wav", 128,
       {With(kLead, "G4:0.5 G4:0.5 Eb4:0.5 G4:0.5 C5 Bb4:0.5 G4:0.5 "
                    "Ab4:0.5 Ab4:0.5 C5:0.5 Ab4:0.5 Eb5:1.5 -:0.5 "
                    "G4:0.5 Bb4:0.5 Eb5:0.5 D5:0.5 Eb5 G5 "
                    "F5:0.5 D5:0.5 Bb4:0.5 F4:0.5 Bb4:1.5 -:0.5"),
        With(kBass, "C2:0.5 C3:0.5 C2:0.5 C3:0.5 C2:0.5 C3:0.5 C2:0.5 C3:0.5 "
                    "Ab1:0.5 Ab2:0.5 Ab1:0.5 Ab2:0.5 Ab1:0.5 Ab2:0.5 Ab1:0.5 Ab2:0.5 "
                    "Eb2:0.5 Eb3:0.5 Eb2:0.5 Eb3:0.5 Eb2:0.5 Eb3:0.5 Eb2:0.5 Eb3:0.5 "
                    "Bb1:0.5 Bb2:0.5 Bb1:0.5 Bb2:0.5 Bb1:0.5 Bb2:0.5 Bb1:0.5 Bb2:0.5"),
        With(kArp, "C5:0.25 Eb5:0.25 G5:0.25 Eb5:0.25 C5:0.25 Eb5:0.25 G5:0.25 Eb5:0.25 "
                   "C5:0.25 Eb5:0.25 G5:0.25 Eb5:0.25 C5:0.25 Eb5:0.25 G5:0.25 Eb5:0.25 "
                   "C5:0.25 Eb5:0.25 Ab5:0.25 Eb5:0.25 C5:0.25 Eb5:0.25 Ab5:0.25 Eb5:0.25 "
                   "C5:0.25 Eb5:0.25 Ab5:0.25 Eb5:0.25 C5:0.25 Eb5:0.25 Ab5:0.25 Eb5:0.25 "
                   "Bb4:0.25 Eb5:0.25 G5:0.25 Eb5:0.25 Bb4:0.25 Eb5:0.25 G5:0.25 Eb5:0.25 "
                   "Bb4:0.25 Eb5:0.25 G5:0.25 Eb5:0.25 Bb4:0.25 Eb5:0.25 G5:0.25 Eb5:0.25 "
                   "Bb4:0.25 D5:0.25 F5:0.25 D5:0.25 Bb4:0.25 D5:0.25 F5:0.25 D5:0.25 "
                   "Bb4:0.25 D5:0.25 F5:0.25 D5:0.25 Bb4:0.25 D5:0.25 F5:0.25 D5:0.25")},
       "k.h.s.h.k.hkshh.", 0.5},
      // The options screens: F major, light.
      {"tz98bump2.wav", 112,
       {With(kLead, "A4 C5:0.5 A4:0.5 G4 F4 "
                    "D5 C5:0.5 A4:0.5 F4:2 "
                    "Bb4 D5:0.5 F5:0.5 D5 Bb4 "
                    "C5:0.5 D5:0.5 E5:0.5 G5:0.5 F5:2"),
        With(kBass, "F2 C3 F2 C3 D2 A2 D2 A2 Bb1 F2 Bb1 F2 C2 G2 C2 G2"),
        With(kArp, "F5:0.5 A5:0.5 C6:0.5 A5:0.5 F5:0.5 A5:0.5 C6:0.5 A5:0.5 "
                   "D5:0.5 F5:0.5 A5:0.5 F5:0.5 D5:0.5 F5:0.5 A5:0.5 F5:0.5 "
                   "Bb4:0.5 D5:0.5 F5:0.5 D5:0.5 Bb4:0.5 D5:0.5 F5:0.5 D5:0.5 "
                   "C5:0.5 E5:0.5 G5:0.5 E5:0.5 C5:0.5 E5:0.5 G5:0.5 E5:0.5")},
       "k...h...s...h...", 0.35},
      // The managers: A minor, calm, no snare.
      {"tz98bump6.wav", 96,
       {With(kLead, "E5:1.5 D5:0.5 C5 A4 "
                    "C5:1.5 A4:0.5 F4:2 "
                    "G4 C5 E5:1.5 D5:0.5 "
                    "D5 B4:0.5 G4:0.5 B4:2"),
        With(kBass, "A1:2 A2:2 F1:2 F2:2 C2:2 C3:2 G1:2 G2:2"),
        With(kArp, "A4:0.5 C5:0.5 E5:0.5 A5:0.5 E5:0.5 C5:0.5 A4:0.5 E5:0.5 "
                   "F4:0.5 A4:0.5 C5:0.5 F5:0.5 C5:0.5 A4:0.5 F4:0.5 C5:0.5 "
                   "C5:0.5 E5:0.5 G5:0.5 C6:0.5 G5:0.5 E5:0.5 C5:0.5 G5:0.5 "
                   "G4:0.5 B4:0.5 D5:0.5 G5:0.5 D5:0.5 B4:0.5 G4:0.5 D5:0.5")},
       "k.......h.......", 0.3},
  };
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  for (const Tune& tune : Tunes()) {
    std::string path = std::string(argv[1]) + "/" + tune.file;
    if (!WriteWav(path, Render(tune))) {
      std::fprintf(stderr, "make_music: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
