#pragma once
// The online session as the rest of the game sees it.
namespace mv {

bool online_active();
bool online_is_guest();
void update_online(double dt);
void update_server(double dt);
// Ends an online run and returns to the lobby; `survived` is false only for a death (a victory
// and leaving through the pause menu count the run without one).
void online_return_to_lobby(bool survived);
// The per-level bookkeeping of synchronisation, and the guest dropping what its own
// population placed (the host's monsters and items take their place).
void online_level_started();
// Closes an open lobby connection, removes the partner's figure and marks the session off.
void online_close();

}  // namespace mv
