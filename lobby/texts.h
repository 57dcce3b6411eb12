/*
 * Holds the fixed German texts the lobby sends to players, one constant for each situation. They
 * are plain C strings in UTF-8, so a sender can pass them on directly or build a std::string from
 * them. Several are shared by more than one check, so a change of wording has to fit each place
 * that sends it.
 */
#pragma once
// What the lobby tells players (shown as the client's error or notice line) and the reasons it
// gives in `ended`. Texts with a name in them are put together where they are sent.
namespace mv::lobby_text {

// Leaves open which of the two was wrong, so the text itself does not tell whether the name
// exists.
inline constexpr const char* LOGIN_FAILED = "Name oder Passwort falsch.";
inline constexpr const char* TOKEN_INVALID = "Sitzung abgelaufen — bitte neu anmelden.";
// The limits are written out in the text; changing the lengths that are accepted means changing
// this line as well.
inline constexpr const char* NICK_BAD = "Name braucht 3–14 Zeichen, ohne Steuerzeichen und Leerzeichen am Rand.";
inline constexpr const char* NICK_CHARS = "Name darf nur Buchstaben, Ziffern, Leerzeichen und - _ . enthalten.";
inline constexpr const char* NICK_MARKS = "Name hat zu viele Akzente oder Zeichen übereinander.";
inline constexpr const char* NICK_SCRIPTS = "Name mischt Schriften, die sich zum Verwechseln ähneln.";
inline constexpr const char* REGISTRATIONS_FULL = "Gerade zu viele Registrierungen — bitte versuch es später nochmal.";
// Also sent when a message had characters but nothing was left after cleaning.
inline constexpr const char* CHAT_EMPTY = "Leere Nachricht — nichts gesendet.";
inline constexpr const char* NICK_TAKEN = "Dieser Name ist schon vergeben.";
inline constexpr const char* EMAIL_BAD = "Bitte eine gültige E-Mail eingeben.";
inline constexpr const char* EMAIL_TAKEN = "Diese E-Mail ist schon registriert.";
// The lower limit of 4 appears again in RESET_BAD, so the two have to change together.
inline constexpr const char* PASS_BAD = "Passwort braucht 4–64 Zeichen.";
inline constexpr const char* ALREADY_IN = "Du bist schon angemeldet.";
inline constexpr const char* CODE_MISSING = "Bitte den Code eingeben.";
inline constexpr const char* CODE_EXPIRED = "Code abgelaufen — fordere einen neuen an.";
inline constexpr const char* CODE_USED_UP = "Zu viele falsche Versuche — fordere einen neuen Code an.";
inline constexpr const char* NO_REGISTRATION = "Keine Registrierung offen — bitte neu anmelden.";
inline constexpr const char* RESET_OFF = "Passwort-Zurücksetzen ist auf diesem Server nicht eingerichtet.";
inline constexpr const char* RESET_FIRST = "Bitte zuerst einen Code anfordern.";
inline constexpr const char* RESET_BAD = "Code + neues Passwort (min. 4 Zeichen) eingeben.";
// The texts that name a waiting time state it as fixed words, so they have to follow the length of
// the window behind them.
inline constexpr const char* LOGINS_TOO_FAST = "Zu viele Anmeldungen — bitte warte eine Minute.";
inline constexpr const char* TOO_MANY_TRIES = "Zu viele Versuche — bitte warte eine Minute.";
inline constexpr const char* MAIL_WAIT = "Ein Code ist gerade unterwegs — bitte warte eine Minute.";
inline constexpr const char* MAIL_RATIONED = "Für heute sind genug Codes verschickt — versuch es morgen wieder.";
inline constexpr const char* MAIL_FAILED = "E-Mail konnte nicht verschickt werden — versuch es später nochmal.";
inline constexpr const char* BUSY = "Der Server ist gerade ausgelastet — bitte gleich nochmal versuchen.";
inline constexpr const char* SERVER_ERROR = "Serverfehler — bitte später nochmal versuchen.";
inline constexpr const char* DELETE_WRONG = "Falsches Passwort — Konto nicht gelöscht.";

inline constexpr const char* FRIEND_SELF = "Du kannst dich nicht selbst hinzufügen.";
// Also the answer when a client's reply lacks a usable sender or decision.
inline constexpr const char* REQUEST_GONE = "Diese Anfrage gibt es nicht mehr.";
inline constexpr const char* TOO_MANY_REQUESTS = "Zu viele offene Anfragen.";
inline constexpr const char* FRIENDS_FULL = "Deine Freundesliste ist voll.";
// Names no cause because it serves several: too many friend requests or invitations in a minute,
// chat sent too fast, and too many invitations still open.
inline constexpr const char* SLOW_DOWN = "Nicht so schnell — warte kurz.";
inline constexpr const char* CHAT_NOT_FRIEND = "Nachrichten gehen nur an Freunde.";
// Sent as well for a token that is unknown or meant for another account.
inline constexpr const char* INVITE_EXPIRED = "Die Einladung ist abgelaufen.";
// About the player's own match only; when the other player is busy, the text is built with that
// player's name.
inline constexpr const char* YOU_BUSY = "Du bist schon in einer Runde.";
// Covers an owner who is offline or already in a match too, so a joiner cannot tell these cases
// from a wrong code.
inline constexpr const char* ROOM_CODE_BAD = "Code ungültig oder abgelaufen.";
inline constexpr const char* ROOM_CODE_OWN = "Das ist dein eigener Code.";
inline constexpr const char* JOIN_TOO_FAST = "Zu viele Versuche — warte kurz.";
inline constexpr const char* NO_GAME_SERVER = "Kein Spielserver frei — versuch es gleich nochmal.";

// Reasons in `ended`; the client shows its own text for any of them.
inline constexpr const char* END_PARTNER_LEFT = "Mitspieler hat die Runde verlassen.";
// END_ texts differ from the others in that they travel as a reason inside `ended`, not as a
// notice of their own.
inline constexpr const char* END_SERVER_FAILED = "Spielserver konnte nicht starten.";
inline constexpr const char* END_SERVER_LOST = "Verbindung zum Spielserver verloren.";
inline constexpr const char* END_TIMEOUT = "Zeitüberschreitung.";

}  // namespace mv::lobby_text
