// The network lobby (see lobby.h).
//
// Host: open the provider, create a session for two, create the local
// player and make it the transport's; then wait until a second player is
// listed, say hello (the first send also shows the transport its peer) and
// wait for the guest's hello before the match can start. Guest: open the
// provider, enumerate the sessions, join one, create and set the local
// player and say hello; then wait for the host's hello, both teams and the
// start. The connection stays open into the match; the shell closes it when
// the main menu is entered again.
#include "lobby.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "art_catalog.h"
#include "game_palette.h"
#include "lobby_protocol.h"
#include "module_support.h"
#include "screen_palette.h"

namespace {

constexpr char kModule[] = "GENMNGR";
constexpr UINT_PTR kPollTimer = 1;
// Poll takes at most eight packets at a time, so about 80 a second.
constexpr UINT kPollMs = 100;
constexpr int32_t kSessionPlayers = 2;

// The ids start at 1 and stay clear of -1, which the screen's Focused() returns for no focus. The
// Tab order follows the AddButton calls in Enter, not these values.
enum ButtonId {
  kName = 1,
  kProviderLeft,
  kProviderRight,
  kHost,
  kFind,
  kSessionLeft,
  kSessionRight,
  kJoin,
  kStart,
  kBack,
};

constexpr int kLabelX = 64;
constexpr int kArrowLeftX = 200;
// The arrows are 30 wide, so the left one covers 200 to 230 and the value is drawn from there to
// 430.
constexpr int kArrowRightX = 430;
constexpr int kNameY = 102;
constexpr int kProviderY = 148;
constexpr int kHostY = 190;
constexpr int kSessionY = 240;
constexpr int kStatusY = 286;
// A wide button is 36 high and ends at 440, inside the panel's bottom edge at 448.
constexpr int kBottomY = 404;

}  // namespace

HWND Lobby::Enter(ModuleContext* context) {
  context_ = context;
  state_ = GameStateOf(context);
  PrepareGameState(state_);
  net_ = &context->networkServices;
  // The object outlives a visit to the screen, so everything a former visit left behind is reset
  // before the first button or timer can use it.
  leaving_ = false;
  editing_ = false;
  stage_ = Stage::kIdle;
  sessions_ = session_ = players_ = teamsReceived_ = 0;
  helloSent_ = helloReceived_ = false;
  peerName_[0] = '\0';
  localPlayer_ = 0;
  // A name already stored in slot 0 is taken over; an empty slot falls back to PlayerName. Set
  // passes the text through Type, so unprintable characters and leading blanks drop out.
  name_.Set(state_->playerNames[0][0] != '\0' ? state_->playerNames[0] : PlayerName(state_, 0));

  providerCount_ = net_->GetProviderCount != nullptr ? net_->GetProviderCount() : 0;
  provider_ = 0;
  // The TCP/IP provider plays between machines and on this one.
  for (int i = 0; i < providerCount_; ++i) {
    const char* name = ProviderName(i);
    // The last match wins. Without one, provider 0 stays selected.
    if (std::strstr(name, "TCP") != nullptr) provider_ = i;
  }

  // The picture and button sets are entered first, because Open and AddButton take the ids the
  // catalogue returns.
  BeginArtCatalog(context);
  uint32_t picture = CatalogPicture(kArtLobby, 0, 0);
  uint32_t nameSet = CatalogButton(kButtonWide, kArrowLeftX, kNameY);
  uint32_t providerLeft = CatalogButton(kButtonLeft, kArrowLeftX, kProviderY);
  uint32_t providerRight = CatalogButton(kButtonRight, kArrowRightX, kProviderY);
  uint32_t host = CatalogButton(kButtonWide, kLabelX, kHostY);
  uint32_t find = CatalogButton(kButtonWide, 356, kHostY);
  uint32_t sessionLeft = CatalogButton(kButtonLeft, kArrowLeftX, kSessionY);
  uint32_t sessionRight = CatalogButton(kButtonRight, kArrowRightX, kSessionY);
  uint32_t join = CatalogButton(kButtonSmall, 466, kSessionY);
  uint32_t start = CatalogButton(kButtonWide, kLabelX, kBottomY);
  uint32_t back = CatalogButton(kButtonWide, 356, kBottomY);
  if (!screen_.Open(context, "Velmor 98 - Network Game", picture, this)) return nullptr;
  screen_.AddButton(kName, nameSet, name_.Text());
  screen_.AddButton(kProviderLeft, providerLeft, "");
  screen_.AddButton(kProviderRight, providerRight, "");
  screen_.AddButton(kHost, host, "Host a game");
  screen_.AddButton(kFind, find, "Find games");
  screen_.AddButton(kSessionLeft, sessionLeft, "");
  screen_.AddButton(kSessionRight, sessionRight, "");
  screen_.AddButton(kJoin, join, "Join");
  screen_.AddButton(kStart, start, "Start match");
  screen_.AddButton(kBack, back, "Back");
  Status(providerCount_ > 0 ? "Host a game, or find one to join." : "This machine offers no network provider.");
  // Buttons start out enabled; this switches off those that make no sense yet, such as Join and
  // Start.
  UpdateButtons();
  // After UpdateButtons, since Focus refuses a disabled button. With an empty name Host is
  // disabled, so the focus stays on the name, the first button added.
  screen_.Focus(providerCount_ > 0 ? kHost : kBack);
  SetTimer(screen_.Window(), kPollTimer, kPollMs, nullptr);
  screen_.AnnounceWhenDrawn(kModule, "lobby ready");
  return screen_.Window();
}

void Lobby::Exit() { screen_.Close(); }

// Turns a missing function or a null name into an empty string, so that the search for TCP in
// Enter and the drawing in Paint need no check.
const char* Lobby::ProviderName(int index) const {
  const char* name = net_->GetProviderName != nullptr ? net_->GetProviderName(index) : nullptr;
  return name != nullptr ? name : "";
}

// The text is kept in status_ because Paint draws it again at every repaint. The same line goes
// out as a debugger note, so each change of status can be followed there.
void Lobby::Status(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(status_, sizeof status_, format, args);
  va_end(args);
  ModuleNote(kModule, "%s", status_);
  screen_.Redraw();
}

// Derives the buttons from the stage, the counts and the name, so it has to run after any of these
// changes. Back is not touched and stays enabled. Disabling moves the focus: after Host is pressed
// it passes from Host to Find, and once Find is off too it ends on Back.
void Lobby::UpdateButtons() {
  const bool idle = stage_ == Stage::kIdle || stage_ == Stage::kFound;
  screen_.SetEnabled(kProviderLeft, idle && providerCount_ > 1);
  screen_.SetEnabled(kProviderRight, idle && providerCount_ > 1);
  screen_.SetEnabled(kHost, idle && providerCount_ > 0 && !name_.Empty());
  screen_.SetEnabled(kFind, idle && providerCount_ > 0);
  screen_.SetEnabled(kSessionLeft, stage_ == Stage::kFound && sessions_ > 1);
  screen_.SetEnabled(kSessionRight, stage_ == Stage::kFound && sessions_ > 1);
  screen_.SetEnabled(kJoin, stage_ == Stage::kFound && sessions_ > 0 && !name_.Empty());
  screen_.SetEnabled(kStart, stage_ == Stage::kHosting && helloReceived_);
  screen_.SetEnabled(kName, idle);
  ShowName();
  screen_.Redraw();
}

void Lobby::OnButton(int id) {
  if (leaving_) return;
  switch (id) {
    case kName:
      editing_ = true;
      Status("Type your name, then press Enter.");
      break;
    case kProviderLeft:
    case kProviderRight:
      // Adding the count first keeps the sum from going negative: left from provider 0 of 3 gives
      // (0 + 3 - 1) % 3 = 2.
      if (providerCount_ > 0) provider_ = (provider_ + providerCount_ + (id == kProviderLeft ? -1 : 1)) % providerCount_;
      break;
    case kHost: Host(); break;
    case kFind: Find(); break;
    case kSessionLeft:
    case kSessionRight:
      if (sessions_ > 0) session_ = (session_ + sessions_ + (id == kSessionLeft ? -1 : 1)) % sessions_;
      break;
    case kJoin: Join(); break;
    case kStart: Start(); break;
    case kBack:
      // Going back gives up the session, while a started match keeps its connection. The return
      // skips UpdateButtons, as the screen is about to go.
      Disconnect();
      Leave(kGoMainMenu);
      return;
    default: return;
  }
  UpdateButtons();
}

bool Lobby::OnKey(UINT vk, bool repeat) {
  if (editing_) {
    // While the name is typed every key belongs to it; characters arrive
    // as WM_CHAR.
    if (vk == VK_RETURN || vk == VK_ESCAPE) {
      editing_ = false;
      // Escape ends the typing just as Enter does and keeps what was typed; it does not restore
      // the old name.
      CopyName(state_->playerNames[0], kNameSize, name_.Text());
      Status("Your name is %s.", name_.Empty() ? "not set" : name_.Text());
      UpdateButtons();
    }
    // Claiming the key keeps Space, Tab and the arrows from pressing buttons or moving the focus
    // in the middle of a name.
    return true;
  }
  // A repeat is not taken, so an Escape that ended the typing and is still held does not leave the
  // lobby as well.
  if (vk == VK_ESCAPE && !repeat) {
    OnButton(kBack);
    return true;
  }
  return false;
}

void Lobby::OnChar(char ch) {
  // Enter and Escape arrive as characters too. The Enter that pressed the name button sends its
  // '\r' after editing has begun, and it is no part of the name.
  if (!editing_ || ch == '\r' || ch == 0x1B) return;
  if (name_.Type(ch)) ShowName();
}

void Lobby::ShowName() {
  // While it is typed the name carries a cursor.
  char shown[kNameSize + 2];
  std::snprintf(shown, sizeof shown, editing_ ? "%s_" : "%s", name_.Text());
  screen_.SetCaption(kName, shown);
}

void Lobby::Host() {
  // Closes whatever an earlier search or session left open and returns to the idle stage, so a
  // failure below leaves the lobby ready for another try.
  Disconnect();
  CopyName(state_->playerNames[0], kNameSize, name_.Text());
  char sessionName[kSessionNameSize];
  std::snprintf(sessionName, sizeof sessionName, "%s's game", name_.Text());
  if (!net_->OpenProvider(provider_)) {
    Status("The network provider could not be opened.");
    return;
  }
  if (!net_->CreateSession(kSessionPlayers, sessionName)) {
    // The provider is open by now, so from here on a failure has to close it again. The status is
    // set afterwards, for the player to see why.
    Disconnect();
    Status("The session could not be created.");
    return;
  }
  localPlayer_ = net_->CreatePlayer(name_.Text(), name_.Text());
  if (localPlayer_ == 0) {
    Disconnect();
    Status("The player could not be created.");
    return;
  }
  // The transport has to know its local player before the hello that Poll sends.
  net_->SetLocalPlayer(localPlayer_);
  CopyName(state_->sessionName, kSessionNameSize, sessionName);
  // This stage makes Poll start looking for players and packets.
  stage_ = Stage::kHosting;
  Status("Hosting \"%s\": waiting for a player to join.", sessionName);
}

void Lobby::Find() {
  Disconnect();
  if (!net_->OpenProvider(provider_)) {
    Status("The network provider could not be opened.");
    return;
  }
  Status("Searching for games...");
  UpdateWindow(screen_.Window());  // the search holds the screen for its time-out
  int32_t found = net_->EnumerateSessions();
  sessions_ = 0;
  // The list is cut at kMaxSessions, and a negative result skips the loop. A nameless session is
  // kept as "?", so that an index here is the same as the transport's; Join passes session_ on
  // unchanged.
  for (int32_t i = 0; i < found && sessions_ < kMaxSessions; ++i) {
    const char* name = net_->GetSessionName(i);
    CopyName(sessionNames_[sessions_++], kSessionNameSize, name != nullptr ? name : "?");
  }
  session_ = 0;
  // A negative count is a failed search, which is told apart from a search that found nothing.
  if (found < 0) {
    stage_ = Stage::kIdle;
    Status("The search failed.");
  } else if (sessions_ == 0) {
    stage_ = Stage::kIdle;
    Status("No game was found. Host one, or search again.");
  } else {
    // The provider stays open, because Join uses it without opening it again.
    stage_ = Stage::kFound;
    Status("%d game%s found: pick one and join.", sessions_, sessions_ == 1 ? "" : "s");
  }
}

void Lobby::Join() {
  if (stage_ != Stage::kFound || session_ >= sessions_) return;
  // The guest's own name belongs in slot 1; slot 0 is the host's on both machines.
  CopyName(state_->playerNames[1], kNameSize, name_.Text());
  // A refused join leaves the stage at kFound, so another session can be picked. When creating the
  // player fails below, everything is closed and a new search is needed.
  if (!net_->JoinSession(session_)) {
    Status("Could not join \"%s\".", sessionNames_[session_]);
    return;
  }
  localPlayer_ = net_->CreatePlayer(name_.Text(), name_.Text());
  if (localPlayer_ == 0) {
    Disconnect();
    Status("The player could not be created.");
    return;
  }
  net_->SetLocalPlayer(localPlayer_);
  CopyName(state_->sessionName, kSessionNameSize, sessionNames_[session_]);
  stage_ = Stage::kJoined;
  // The guest can speak at once, unlike the host, which has to wait until somebody is listed.
  SayHello();
  Status("Joined \"%s\": waiting for the host to start.", sessionNames_[session_]);
}

void Lobby::Start() {
  if (stage_ != Stage::kHosting || !helloReceived_) return;
  // Both teams go out before the start message: the guest stores them as they arrive, but stops
  // polling once the start has come.
  for (uint8_t side = 0; side < kSides; ++side) {
    LobbyMessage team;
    team.kind = kLobbyTeam;
    team.side = side;
    team.team = state_->teams[side];
    Send(team);
  }
  LobbyMessage start;
  start.kind = kLobbyStart;
  start.minutes = static_cast<uint8_t>(MatchMinutes(state_));
  Send(start);
  state_->matchKind = kMatchNetHost;
  state_->localPlayer = localPlayer_;
  state_->playerCount = static_cast<uint32_t>(players_);
  // Host in slot 0 and guest in slot 1, the same order the guest stores, so both sides agree on
  // who is who.
  CopyName(state_->playerNames[0], kNameSize, name_.Text());
  CopyName(state_->playerNames[1], kNameSize, peerName_);
  stage_ = Stage::kStarting;
  Status("Starting the match against %s.", peerName_);
  Leave(kGoMatch);
}

void Lobby::Leave(uint32_t request) {
  KillTimer(screen_.Window(), kPollTimer);
  // leaving_ is set when the request was really posted. From then on OnButton and OnTimer ignore
  // what still arrives before the shell closes the screen.
  leaving_ = PostRequest(context_, request);
  ModuleNote(kModule, "request %u", request);
}

// Forgets everything that belongs to one session, so that an old hello cannot enable Start in the
// next one. Host and Find call it first, even when no session is open.
void Lobby::Disconnect() {
  if (net_->CloseProvider != nullptr) net_->CloseProvider();
  stage_ = Stage::kIdle;
  localPlayer_ = 0;
  players_ = 0;
  helloSent_ = helloReceived_ = false;
  peerName_[0] = '\0';
  teamsReceived_ = 0;
}

void Lobby::Send(const LobbyMessage& message) {
  uint8_t payload[kLobbyMaxPayload];
  size_t length = EncodeLobbyMessage(message, payload);
  net_->SendPacket(payload, static_cast<int32_t>(length));
}

void Lobby::SayHello() {
  LobbyMessage hello;
  hello.kind = kLobbyHello;
  CopyName(hello.name, kNameSize, name_.Text());
  Send(hello);
  // Keeps the host's Poll from sending the hello again every 100 ms.
  helloSent_ = true;
}

void Lobby::OnTimer(UINT_PTR id) {
  if (id == kPollTimer && !leaving_) Poll();
}

void Lobby::Poll() {
  if (stage_ != Stage::kHosting && stage_ != Stage::kJoined) return;
  int32_t listed = net_->EnumeratePlayers();
  // A failed listing counts as nobody present.
  int count = listed < 0 ? 0 : net_->GetPlayerCount();
  if (count != players_) {
    players_ = count;
    screen_.Redraw();
  }
  // The host says hello once the guest is listed, so that its first send
  // finds the guest as the transport's peer.
  if (stage_ == Stage::kHosting && !helloSent_ && players_ >= 2) SayHello();
  // Take what has arrived; the transport's receive waits, so only after it
  // says a packet is ready.
  for (int taken = 0; taken < 8 && !leaving_ && net_->PacketReady() != 0; ++taken) {
    uint8_t payload[kLobbyMaxPayload];
    int32_t length = 0;
    net_->ReceivePacket(payload, &length);
    // The start message sets leaving_ in here, which ends the loop; packets behind it are not read
    // by the lobby.
    Receive(payload, length);
  }
}

void Lobby::Receive(const uint8_t* payload, int32_t length) {
  LobbyMessage m;
  if (length < 0 || length > static_cast<int32_t>(kLobbyMaxPayload) ||
      !DecodeLobbyMessage(payload, static_cast<size_t>(length), &m)) {
    ModuleNote(kModule, "ignored a payload of %d bytes", length);
    return;
  }
  switch (m.kind) {
    case kLobbyHello:
      // A peer without a name is shown as "Player". A name that is not empty is also how Paint
      // knows that there is a peer to mention.
      CopyName(peerName_, kNameSize, m.name[0] != '\0' ? m.name : "Player");
      helloReceived_ = true;
      if (stage_ == Stage::kHosting) {
        Status("%s joined: start the match when you are ready.", peerName_);
      } else {
        Status("In %s's game: waiting for the start.", peerName_);
      }
      // For the host this is the moment Start becomes available.
      UpdateButtons();
      break;
    case kLobbyTeam:
      // Only a guest takes teams from the network, so a message cannot change the host's own
      // choice.
      if (stage_ != Stage::kJoined) return;
      state_->teams[m.side] = m.team;
      ++teamsReceived_;
      break;
    case kLobbyStart:
      if (stage_ != Stage::kJoined) return;
      state_->matchKind = kMatchNetGuest;
      state_->matchMinutes = m.minutes;
      state_->localPlayer = localPlayer_;
      state_->playerCount = static_cast<uint32_t>(players_);
      // The host's hello gave peerName_, which goes into slot 0, with the guest's own name in slot
      // 1.
      CopyName(state_->playerNames[0], kNameSize, peerName_);
      CopyName(state_->playerNames[1], kNameSize, name_.Text());
      PrepareGameState(state_);
      stage_ = Stage::kStarting;
      Status("%s starts the match.", peerName_[0] != '\0' ? peerName_ : "The host");
      Leave(kGoMatch);
      break;
  }
}

void Lobby::Paint(HDC dc) {
  const COLORREF white = RGB(255, 255, 255);
  const COLORREF gold = GameColour(PaletteIndex(kRampGold, 12));
  const COLORREF grey = GameColour(PaletteIndex(kRampGrey, 11));
  // Labels fill the column from 64 to 192, ending 8 pixels before the arrows.
  auto label = [&](int y, const char* text) {
    RECT r = {kLabelX, y, kArrowLeftX - 8, y + 30};
    DrawShadowText(dc, text, r, white, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
  };
  auto value = [&](int y, const char* text) {
    RECT r = {kArrowLeftX + kButtonLeft.width, y, kArrowRightX, y + kButtonLeft.height};
    DrawShadowText(dc, text, r, gold, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  };
  // The name button is 36 high and a label 30, so 3 pixels down centres the label beside it.
  label(kNameY + 3, "Your name");
  label(kProviderY, "Network");
  value(kProviderY, providerCount_ > 0 ? ProviderName(provider_) : "none");
  label(kSessionY, "Games");
  value(kSessionY, sessions_ > 0 ? sessionNames_[session_] : "-");
  DrawShadowTextAt(dc, kLabelX, kStatusY, status_, white);
  if (stage_ == Stage::kHosting || stage_ == Stage::kJoined || stage_ == Stage::kStarting) {
    char players[96];
    // Without a peer both strings are empty and the line ends after the number.
    std::snprintf(players, sizeof players, "Players in the session: %d%s%s", players_,
                  peerName_[0] != '\0' ? "  -  with " : "", peerName_);
    DrawShadowTextAt(dc, kLabelX, kStatusY + 24, players, grey);
  }
}
