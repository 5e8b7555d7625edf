// The network lobby (GENMNGR entered as type 3): the player types a name,
// picks a network provider, hosts a session or finds and joins one, sees
// who is there, and starts a two-player match. Everything goes through the
// shell's network service table.
#pragma once

#include "core/module_context.h"
#include "game_state.h"
#include "menu_screen.h"
#include "text_field.h"

class Lobby final : public MenuHandler {
 public:
  HWND Enter(ModuleContext* context);
  void Exit();

  void OnButton(int id) override;
  bool OnKey(UINT vk, bool repeat) override;
  void OnChar(char ch) override;
  void OnTimer(UINT_PTR id) override;
  void Paint(HDC dc) override;

 private:
  enum class Stage { kIdle, kHosting, kFound, kJoined, kStarting };
  static constexpr int kMaxSessions = 16;

  void Host();
  void Find();
  void Join();
  void Start();
  void Leave(uint32_t request);
  void Disconnect();
  void Poll();
  void Send(const struct LobbyMessage& message);
  void SayHello();
  void Receive(const uint8_t* payload, int32_t length);
  void Status(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void UpdateButtons();
  void ShowName();
  const char* ProviderName(int index) const;

  ModuleContext* context_ = nullptr;
  GameState* state_ = nullptr;
  const NetServiceTable* net_ = nullptr;
  MenuScreen screen_;
  bool leaving_ = false;
  bool editing_ = false;
  TextField<kNameSize> name_;
  Stage stage_ = Stage::kIdle;
  int provider_ = 0;
  int providerCount_ = 0;
  int sessions_ = 0;
  int session_ = 0;
  char sessionNames_[kMaxSessions][kSessionNameSize] = {};
  uint32_t localPlayer_ = 0;
  int players_ = 0;
  bool helloSent_ = false;
  bool helloReceived_ = false;
  char peerName_[kNameSize] = {};
  int teamsReceived_ = 0;
  char status_[128] = {};
};
