// Moving the whole configuration between the program and the sensor's RAM
// or EEPROM, the echo check, and the time-out handling every transaction
// shares.
#pragma once

#include <cstdint>

enum TransferTarget : uint16_t { RAM = 1, EEPROM = 2, DATFILE = 3 };

extern uint16_t target;  // source or target of Send and Get
extern uint16_t comecho; // 1 after a confirmed echo, 0 after a failure

void SendPara();
void GetPara();
void Befehl3plus4();
void CheckEcho(int n);
void SetPopupTimeout();
// Compares a reply with the request it answers over words 0 to n-1.
bool EchoMatches(const uint8_t *reply, const uint8_t *request, int n);
