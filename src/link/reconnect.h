// Reconnecting by itself: when the operator has switched it on and a link
// whose line check had answered is lost, the same settings are tried again
// every two seconds from the event loop until the version request answers.
// Only the link comes back: nothing is read into the panels and nothing is
// sent, and a measuring or recording loop that ended stays ended. The RAM
// is read beside the panels, since a sensor that was switched off came
// back with its EEPROM's configuration: what differs is marked as not
// sent, and a read that fails is one more failed attempt.
#pragma once

#include <QString>

inline constexpr int kReconnectIntervalMs = 2000;
// An attempt holds the window no longer than this for the TCP connection.
inline constexpr int kReconnectConnectTimeoutMs = 800;
inline constexpr double kReconnectReplyTimeout = 1.0;

// Reads the switch from the per-user settings onto the panel.
void InitReconnect();
// The operator's switch; kept in the per-user settings, not in the
// connection file.
void SetReconnectEnabled(bool on);
bool ReconnectEnabled();
// Where the switch is kept.
QString ReconnectSettingsFile();

// The line check answered with the link settings now in use.
void NoteLinkUp();
// The operator takes the link into his own hands (a connection attempt, a
// search): the link that was up is not the one to come back.
void NoteLinkTakenOver();
// The link was lost (time-out handling, the server closed the connection):
// retries begin when the switch is on.
void NoteLinkLost();
// At start-up the settings stored by ACCEPT did not answer (a sensor
// switched on after the program): they are the ones to come back, and the
// retries begin when the switch is on.
void NoteStartupUnanswered();
// STOP, TRY TO CONNECT or a changed setting.
void StopReconnect();

bool Reconnecting();
// One tick of the retry timer now (while retries are due), for whoever
// cannot wait for the timer: the same attempt, under the same rule.
void RetryNow();
int ReconnectAttempts(); // of the current round of retries
// The status text of an attempt that did not get the link back.
QString reconnectStatus(int attempt, const QString &reason);
