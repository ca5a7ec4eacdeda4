// SEARCH on the connection panel: the places a sensor may be, each asked
// for its version text, listed with the answer or the reason there is none.
// Choosing a place that answered puts it into the settings and tries it, as
// TRY TO CONNECT does; ACCEPT stays the operator's.
#pragma once

// The result list's columns fit their headings and contents.
void InitSearch();
void SearchForSensor();
// The result in `row` of the list (counted from 0): into the settings and
// tried; rows that did not answer change nothing.
void ChooseSearchResult(int row);
