// ACTION: the match. The module loads the render driver the options chose
// by its bare name and binds its 41 exports (falling back to the software
// driver, with a note on the score bar, when that driver does not load or
// cannot start on the display), reads its textures from the disc, and plays
// the match in a window of its own over the shell's:
//
// - the simulation advances in fixed steps of the platform clock; a frame is
//   drawn and flipped whenever it has advanced (the display's flip does not
//   wait, so drawing more often would only show the same picture again);
// - a window timer at the shortest period looks at the clock: timer
//   messages come only when the shell's queue holds nothing else, so keys,
//   requests, painting and the end of the program always go first;
// - against the computer or two at one keyboard the match runs here; over
//   the network the host runs it and sends the state every step, the guest
//   sends its keys every step and draws the states it receives;
// - Escape, full time or a lost connection end it: the result goes into the
//   shared record (lastMatch) and the module asks for the main menu.
#include <cstdio>
#include <cstring>

#include "display_manager.h"
#include "driver_table.h"
#include "game_palette.h"
#include "game_state.h"
#include "match_art.h"
#include "match_input.h"
#include "match_payload.h"
#include "match_screen.h"
#include "match_sim.h"
#include "match_view.h"
#include "module_support.h"
#include "screen_palette.h"
#include "texture_files.h"
#include "velmor_platform.h"
#include "windows.h"

namespace {

using namespace match;

constexpr char kModule[] = "ACTION";
constexpr char kWindowClass[] = "VelmorMatchWindow";
constexpr UINT_PTR kFrameTimer = 1;          // on the match's own window
constexpr uint32_t kMaxCatchUp = 10;         // steps made up at once after a stall; older time is dropped
constexpr uint32_t kResultShowMs = 3000;     // full time stays on screen before the menu
// The transport delivers in order and resends a lost packet after 1, 2, 4,
// 7, 11 ... seconds, so on a lossy line a payload can stall everything
// behind it for many seconds: a peer is given up only after longer than that.
constexpr uint32_t kPeerSilenceMs = 20000;   // a network peer that says nothing this long is gone
constexpr uint32_t kPeerArrivalMs = 30000;   // how long the first payload may take
constexpr uint32_t kFarewellMs = 15000;      // the host waits this long for the guest to see the end
constexpr uint32_t kFallbackNoteMs = 6000;

Skill SkillOfDifficulty(uint32_t difficulty) {
  switch (difficulty) {
    case kDifficultyEasy: return kSkillEasy;
    case kDifficultyHard: return kSkillHard;
    default: return kSkillNormal;
  }
}

class Match {
 public:
  HWND Enter(ModuleContext* context, ActionBlock* block);
  void Exit();
  static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

 private:
  enum class Flow { kPlaying, kEnding, kLeft };

  bool TryDriver(uint32_t choice);
  void DropDriver();
  bool StartDrawing();
  void Frame();
  void Step();
  void StepLocal();
  void StepHost();
  void StepGuest();
  void Observe(const State& before);
  void BeginEnding(uint32_t showMs);
  void Draw();
  void UpdateBar();
  void Leave();
  void RequestLeave();
  void Receive(void (Match::*take)(const uint8_t*, int32_t));
  void TakeInput(const uint8_t* payload, int32_t length);
  void TakeState(const uint8_t* payload, int32_t length);
  uint32_t Now() const { return timeGetTime(); }

  ModuleContext* context_ = nullptr;
  GameState* game_ = nullptr;
  HWND window_ = nullptr;
  Flow flow_ = Flow::kLeft;
  uint32_t kind_ = kMatchVsComputer;
  int localSide_ = 0;
  bool keys_[256] = {};
  bool leaveAsked_ = false;
  uint32_t leaveAskedAt_ = 0;

  // The driver and what it draws on.
  HMODULE library_ = nullptr;
  renderclient::DriverTable rdv_{};
  uint32_t driverChoice_ = kDriverSoft;
  bool hardware_ = false;
  bool initialized_ = false;
  int32_t sceneMode_ = 0;
  char fallbackNote_[96] = "";
  uint32_t fallbackUntil_ = 0;
  MatchScreen screen_;
  MatchView view_;
  Texture textures_[kTexCount];
  PALETTEENTRY palette_[256] = {};
  bool drawing_ = false;
  BarText bar_{};
  bool barShown_ = false;

  // The match and its clock.
  State state_;
  bool controlled_[kPlayers] = {};
  uint32_t clockStart_ = 0;
  uint32_t steps_ = 0;
  uint32_t enteredAt_ = 0;
  uint32_t endingSince_ = 0, endingFor_ = 0;
  bool readyNoted_ = false;

  // The network match.
  NetServiceTable* net_ = nullptr;
  bool peerSeen_ = false;
  uint32_t lastHeard_ = 0;
  uint8_t peerKeys_ = 0, peerFlags_ = 0;
  bool sawFinal_ = false;
  bool lost_ = false;
  uint32_t ignored_ = 0;
};

Match g_match;

HWND Match::Enter(ModuleContext* context, ActionBlock* block) {
  context_ = context;
  game_ = GameStateOf(block != nullptr ? block : &context->action);
  PrepareGameState(game_);
  kind_ = game_->matchKind;
  localSide_ = kind_ == kMatchNetGuest ? 1 : 0;
  std::memset(keys_, 0, sizeof keys_);
  leaveAsked_ = sawFinal_ = lost_ = peerSeen_ = readyNoted_ = barShown_ = false;
  peerKeys_ = peerFlags_ = 0;
  ignored_ = 0;
  fallbackNote_[0] = '\0';
  net_ = &context->networkServices;

  // The cursor stays hidden while the match runs (the shell hides it too).
  while (ShowCursor(FALSE) >= 0) {
  }
  WNDCLASSA wc{};
  wc.lpfnWndProc = &Match::Proc;
  wc.hInstance = context->instance;
  wc.lpszClassName = kWindowClass;
  RegisterClassA(&wc);  // already there from an earlier match: the library stays mapped
  window_ = CreateWindowExA(0, kWindowClass, "Velmor 98 - Match", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480,
                            context->mainWindow, nullptr, context->instance, nullptr);
  if (window_ == nullptr) {
    ModuleNote(kModule, "cannot open the match window");
    PostRequest(context_, kGoMainMenu);
    return nullptr;
  }
  SetFocus(window_);
  ShowGamePalette(context);
  GamePaletteEntries(palette_);

  // The match itself.
  MatchSetup setup;
  const bool vsComputer = kind_ == kMatchVsComputer;
  setup.control[0] = Control::kInput;
  setup.control[1] = vsComputer ? Control::kComputer : Control::kInput;
  // The options' skill is the computer's side against the computer, and
  // both keepers' in a match between two people.
  setup.skill[0] = vsComputer ? kSkillNormal : SkillOfDifficulty(game_->difficulty);
  setup.skill[1] = SkillOfDifficulty(game_->difficulty);
  setup.lengthMs = MatchMinutes(game_) * 60u * 1000u;
  setup.seed = game_->rosterSeed ^ ((game_->lastMatch.played + 1) * 0x9E3779B9u);
  state_ = NewMatch(setup);
  for (int i = 0; i < kPlayers; ++i) controlled_[i] = false;
  if (kind_ == kMatchTwoLocal) {
    controlled_[PlayerOf(0, kRunner)] = controlled_[PlayerOf(1, kRunner)] = true;
  } else {
    controlled_[PlayerOf(localSide_, kRunner)] = true;
  }

  drawing_ = StartDrawing();
  static const char* const kKinds[kMatchKindCount] = {"against the computer", "two players", "network host",
                                                      "network guest"};
  ModuleNote(kModule, "match %s, driver %s, scene mode %d, %u min", kKinds[kind_ < kMatchKindCount ? kind_ : 0],
             DriverLibraryName(driverChoice_), sceneMode_, MatchMinutes(game_));
  flow_ = Flow::kPlaying;
  enteredAt_ = lastHeard_ = Now();
  clockStart_ = Now();
  steps_ = 0;
  if (!drawing_) {
    // Without a driver nothing can be shown: back to the menu.
    StopMatch(&state_);
    Leave();
    return window_;
  }
  SetTimer(window_, kFrameTimer, USER_TIMER_MINIMUM, nullptr);
  return window_;
}

void Match::Exit() {
  flow_ = Flow::kLeft;
  DropDriver();
  window_ = nullptr;
}

bool Match::TryDriver(uint32_t choice) {
  const char* name = DriverLibraryName(choice);
  library_ = LoadLibraryA(name);
  const char* missing = nullptr;
  const char* why = nullptr;
  if (library_ == nullptr) {
    why = "it does not load";
  } else if (!renderclient::BindDriver(library_, &rdv_, &missing)) {
    why = "it lacks an export";
  } else {
    hardware_ = rdv_.UsingHardware() != 0;
    const char* screenWhy = nullptr;
    if (!screen_.Open(context_, hardware_, palette_, &screenWhy)) {
      why = screenWhy;
    } else if (rdv_.Initialize(context_->display->directDraw, screen_.Target()) != RDV_OK) {
      why = "it cannot start on the display";
    } else {
      initialized_ = true;
      if (rdv_.SetPalette(screen_.Palette()) != RDV_OK) why = "it does not take the palette";
    }
  }
  if (why == nullptr) {
    driverChoice_ = choice;
    return true;
  }
  ModuleNote(kModule, "driver %s not used: %s%s%s", name, why, missing != nullptr ? ": " : "",
             missing != nullptr ? missing : "");
  DropDriver();
  return false;
}

void Match::DropDriver() {
  if (library_ == nullptr) return;
  if (initialized_) {
    view_.Teardown();
    rdv_.Release();
  }
  initialized_ = false;
  screen_.Close();
  FreeLibrary(library_);
  library_ = nullptr;
  rdv_ = {};
}

bool Match::StartDrawing() {
  const uint32_t wanted = game_->driver;
  if (!TryDriver(wanted)) {
    if (wanted == kDriverSoft || !TryDriver(kDriverSoft)) return false;
    std::snprintf(fallbackNote_, sizeof fallbackNote_, "%s is not available: drawing with soft",
                  DriverLibraryName(wanted));
    fallbackUntil_ = Now() + kFallbackNoteMs;
    ModuleNote(kModule, "note on the bar: %s", fallbackNote_);
  }
  sceneMode_ = hardware_ ? 0 : EffectiveSceneMode(driverChoice_, game_->sceneMode);

  static const TextureArt* const kArt[kTexCount] = {&kArtPitch, &kArtCrowd, &kArtBoards, &kArtNet, &kArtBall,
                                                     &kArtKeeper, &kArtRing, nullptr, nullptr};
  for (int i = 0; i < kTexCount; ++i) {
    const TextureArt& art = kArt[i] != nullptr ? *kArt[i] : kArtKits[game_->teams[i - kTexKit0].colour % kKitCount];
    if (!LoadTexture(context_, art, &textures_[i])) ModuleNote(kModule, "texture %s missing: a stand-in is drawn", art.file);
  }
  ViewSetup setup;
  setup.width = screen_.Width();
  setup.height = screen_.Height();
  setup.sceneMode = sceneMode_;
  setup.linesAsPolygons = hardware_;
  setup.palette = palette_;
  int32_t r = view_.Setup(rdv_, screen_.Target(), setup, textures_);
  if (r != RDV_OK) {
    ModuleNote(kModule, "the view cannot be set up on %s (result %d)", DriverLibraryName(driverChoice_), r);
    DropDriver();
    return false;
  }
  return true;
}

LRESULT CALLBACK Match::Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Match& m = g_match;
  switch (message) {
    case WM_TIMER:
      if (hwnd == m.window_ && wParam == kFrameTimer) m.Frame();
      return 0;
    case WM_KEYDOWN:
      if (wParam < 256) m.keys_[wParam] = true;
      if (wParam == VK_ESCAPE && (lParam & (1 << 30)) == 0) m.RequestLeave();
      // Delete ends the game at any time: the shell's main window takes it.
      if (wParam == VK_DELETE && m.context_ != nullptr) PostMessageA(m.context_->mainWindow, WM_KEYDOWN, wParam, lParam);
      return 0;
    case WM_KEYUP:
      if (wParam < 256) m.keys_[wParam] = false;
      return 0;
    case WM_KILLFOCUS:
      std::memset(m.keys_, 0, sizeof m.keys_);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      // Every frame is drawn through DirectDraw; there is nothing to paint.
      ValidateRect(hwnd, nullptr);
      return 0;
    case WM_DESTROY:
      if (hwnd == m.window_) m.window_ = nullptr;
      return 0;
    default:
      return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

void Match::Frame() {
  if (flow_ == Flow::kLeft || window_ == nullptr) return;
  const uint32_t now = Now();
  uint32_t due = (now - clockStart_) / kStepMs;
  if (due > steps_ + kMaxCatchUp) {
    // After a stall the match does not race to catch up.
    clockStart_ += (due - steps_ - kMaxCatchUp) * kStepMs;
    due = steps_ + kMaxCatchUp;
  }
  bool stepped = false;
  while (steps_ < due && flow_ != Flow::kLeft) {
    Step();
    ++steps_;
    stepped = true;
  }
  if (stepped && flow_ != Flow::kLeft) Draw();
}

void Match::Step() {
  const State before = state_;
  switch (kind_) {
    case kMatchNetHost: StepHost(); break;
    case kMatchNetGuest: StepGuest(); break;
    default: StepLocal(); break;
  }
  Observe(before);
  view_.Follow(state_);
  if (flow_ == Flow::kEnding && Now() - endingSince_ >= endingFor_) {
    // The host waits for the guest to have seen the end (or gives up on it).
    if (kind_ != kMatchNetHost || lost_ || (peerFlags_ & kInputSawFinal) != 0 || !peerSeen_ ||
        Now() - endingSince_ >= endingFor_ + kFarewellMs)
      Leave();
  }
}

void Match::StepLocal() {
  uint8_t inputs[match::kSides] = {KeysForSide(keys_, kind_, 0), KeysForSide(keys_, kind_, 1)};
  if (leaveAsked_) StopMatch(&state_);
  Advance(&state_, inputs);
  if (state_.phase == Phase::kOver && flow_ == Flow::kPlaying) BeginEnding(state_.completed ? kResultShowMs : 0);
}

void Match::Receive(void (Match::*take)(const uint8_t*, int32_t)) {
  if (net_->PacketReady == nullptr || net_->ReceivePacket == nullptr) return;
  // What has arrived, a bounded number per step so a flood cannot hold the frame.
  for (int taken = 0; taken < 64 && net_->PacketReady() != 0; ++taken) {
    uint8_t payload[kStatePayloadSize];
    int32_t length = 0;
    net_->ReceivePacket(payload, &length);
    (this->*take)(payload, length);
  }
}

void Match::TakeInput(const uint8_t* payload, int32_t length) {
  uint8_t keys = 0, flags = 0;
  if (length < 0 || !DecodeInput(payload, static_cast<size_t>(length), &keys, &flags)) {
    if (ignored_++ < 4) ModuleNote(kModule, "ignored a payload of %d bytes", length);
    return;
  }
  peerKeys_ = keys;
  peerFlags_ |= flags;
  peerSeen_ = true;
  lastHeard_ = Now();
}

void Match::TakeState(const uint8_t* payload, int32_t length) {
  uint8_t flags = 0;
  if (length < 0 || !DecodeState(payload, static_cast<size_t>(length), &state_, &flags)) {
    if (ignored_++ < 4) ModuleNote(kModule, "ignored a payload of %d bytes", length);
    return;
  }
  if ((flags & kStateFinal) != 0) sawFinal_ = true;
  peerSeen_ = true;
  lastHeard_ = Now();
}

void Match::StepHost() {
  Receive(&Match::TakeInput);
  const uint32_t now = Now();
  if (!peerSeen_ && now - enteredAt_ > kPeerArrivalMs) lost_ = true;
  if (peerSeen_ && now - lastHeard_ > kPeerSilenceMs) lost_ = true;
  if (lost_ || leaveAsked_ || (peerFlags_ & kInputLeaving) != 0) StopMatch(&state_);
  // The match starts once the guest is there.
  if (peerSeen_ || state_.phase == Phase::kOver) {
    uint8_t inputs[match::kSides] = {KeysForSide(keys_, kind_, 0), peerKeys_};
    Advance(&state_, inputs);
  }
  if (peerSeen_ && net_->SendPacket != nullptr) {
    uint8_t payload[kStatePayloadSize];
    size_t length = EncodeState(state_, state_.phase == Phase::kOver ? kStateFinal : 0, payload);
    net_->SendPacket(payload, static_cast<int32_t>(length));
  }
  if (state_.phase == Phase::kOver && flow_ == Flow::kPlaying) BeginEnding(state_.completed ? kResultShowMs : 0);
}

void Match::StepGuest() {
  Receive(&Match::TakeState);
  const uint32_t now = Now();
  if (!peerSeen_ && now - enteredAt_ > kPeerArrivalMs) lost_ = true;
  if (peerSeen_ && now - lastHeard_ > kPeerSilenceMs) lost_ = true;
  if (net_->SendPacket != nullptr && !lost_) {
    uint8_t payload[kInputPayloadSize];
    uint8_t flags = (leaveAsked_ ? kInputLeaving : 0) | (sawFinal_ ? kInputSawFinal : 0);
    size_t length = EncodeInput(KeysForSide(keys_, kind_, 1), flags, payload);
    net_->SendPacket(payload, static_cast<int32_t>(length));
  }
  if (flow_ != Flow::kPlaying) return;
  if (sawFinal_) {
    BeginEnding(state_.completed ? kResultShowMs : 0);
  } else if (lost_) {
    StopMatch(&state_);
    BeginEnding(0);
  } else if (leaveAsked_ && now - leaveAskedAt_ > kFarewellMs) {
    // The host did not answer the guest's leaving: go all the same.
    StopMatch(&state_);
    BeginEnding(0);
  }
}

// The notes the scripted runs wait for, from what changed in a step, so that
// host, guest and local matches write the same ones.
void Match::Observe(const State& before) {
  if (before.phase == Phase::kKickOff && state_.phase == Phase::kPlay) ModuleNote(kModule, "kick-off");
  if (state_.goals > before.goals)
    ModuleNote(kModule, "goal by side %u, %d-%d", state_.lastScorer, state_.score[0], state_.score[1]);
  if (before.phase != Phase::kOver && state_.phase == Phase::kOver) {
    ModuleNote(kModule, "%s %d-%d", state_.completed ? "full time" : "match stopped", state_.score[0],
               state_.score[1]);
  }
}

void Match::BeginEnding(uint32_t showMs) {
  if (lost_) ModuleNote(kModule, "connection lost");
  flow_ = Flow::kEnding;
  endingSince_ = Now();
  endingFor_ = showMs;
}

void Match::RequestLeave() {
  if (leaveAsked_) return;
  leaveAsked_ = true;
  leaveAskedAt_ = Now();
  ModuleNote(kModule, "leaving");
}

void Match::Leave() {
  if (flow_ == Flow::kLeft) return;
  flow_ = Flow::kLeft;
  if (window_ != nullptr) KillTimer(window_, kFrameTimer);
  MatchResult& result = game_->lastMatch;
  ++result.played;
  result.kind = kind_;
  result.score[0] = state_.score[0];
  result.score[1] = state_.score[1];
  result.completed = state_.completed;
  ModuleNote(kModule, "result %d-%d completed=%u", result.score[0], result.score[1], result.completed);
  PostRequest(context_, kGoMainMenu);
}

void Match::UpdateBar() {
  BarText text;
  const TeamRoster& home = game_->teams[0];
  const TeamRoster& away = game_->teams[1];
  // Each team with who plays it: the person's name, or the computer.
  auto who = [&](int side) {
    return kind_ == kMatchVsComputer && side == 1 ? "computer" : PlayerName(game_, static_cast<uint32_t>(side));
  };
  std::snprintf(text.home, sizeof text.home, "%s (%s)", home.name, who(0));
  std::snprintf(text.away, sizeof text.away, "%s (%s)", away.name, who(1));
  text.homeColour = NearestPaletteIndex(TeamColourRgb(home.colour));
  text.awayColour = NearestPaletteIndex(TeamColourRgb(away.colour));
  std::snprintf(text.score, sizeof text.score, "%d - %d", state_.score[0], state_.score[1]);
  const uint32_t left = (TimeLeftMs(state_) + 999) / 1000;
  std::snprintf(text.clock, sizeof text.clock, "%u:%02u", left / 60, left % 60);
  std::snprintf(text.info, sizeof text.info, "%s, scene mode %d", DriverLibraryName(driverChoice_), sceneMode_);
  const bool network = kind_ == kMatchNetHost || kind_ == kMatchNetGuest;
  if (network && !peerSeen_ && state_.phase != Phase::kOver) {
    std::snprintf(text.message, sizeof text.message, "Waiting for %s", PlayerName(game_, 1 - localSide_));
  } else if (fallbackNote_[0] != '\0' && Now() < fallbackUntil_) {
    std::snprintf(text.message, sizeof text.message, "%s", fallbackNote_);
  } else {
    switch (state_.phase) {
      case Phase::kKickOff:
        if (state_.goals == 0) {
          std::snprintf(text.message, sizeof text.message, "%s",
                        kind_ == kMatchTwoLocal ? "W A S D + Space  |  arrows + Enter  |  Esc leaves"
                                                : "Arrows run, Space kicks, Esc leaves");
        } else {
          std::snprintf(text.message, sizeof text.message, "Kick-off");
        }
        break;
      case Phase::kPlay: break;
      case Phase::kGoal:
        std::snprintf(text.message, sizeof text.message, "GOAL!  %s", game_->teams[state_.lastScorer % match::kSides].name);
        break;
      case Phase::kOver:
        std::snprintf(text.message, sizeof text.message, "%s", lost_ ? "Connection lost"
                                                               : state_.completed ? "Full time"
                                                                                  : "Match stopped");
        break;
    }
  }
  if (barShown_ && std::memcmp(&text, &bar_, sizeof text) == 0) return;
  bar_ = text;
  barShown_ = true;
  screen_.DrawBar(bar_);
  if (sceneMode_ == 1) screen_.CopyBarToTarget();  // static spans keep the scenes off it
}

void Match::Draw() {
  if (!drawing_) return;
  UpdateBar();
  int32_t r = view_.Draw(state_, controlled_);
  if (r != RDV_OK) ModuleNote(kModule, "drawing failed (result %d)", r);
  screen_.Present(sceneMode_ == 1);
  if (!readyNoted_) {
    readyNoted_ = true;
    ModuleNote(kModule, "ready");
  }
}

}  // namespace

GAME_MODULE_EXPORT HWND StateEntry(ModuleContext* context, void* entry) {
  return g_match.Enter(context, static_cast<ActionBlock*>(entry));
}

GAME_MODULE_EXPORT void StateExit() { g_match.Exit(); }
