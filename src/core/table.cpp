/*
 * Defines two global tables of 16-bit words, zeroed at start.
 */
#include "core/table.h"

uint16_t ctt[31][5];
uint16_t groupbuf[31];
